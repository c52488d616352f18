#pragma once

#include <platform/ui/MethodHooks.h>

#include <QString>

#include <typeindex>

// Takes over one of the platform controllers' hookable entry points (view did load, view will
// disappear, push) for instances of exactly the class `cls`: the replacement named
// `replacementSelector` runs instead and may call the implementation it replaced. A base class
// is unaffected; exchanging the same class, entry point and replacement again restores the
// first state. Called once per pair, usually at start; any thread.
void KVSwizzleInstanceMethod(std::type_index cls, platform::HookableMethod originalSelector,
                             const QString &replacementSelector, platform::MethodReplacement replacement);
