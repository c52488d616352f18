#pragma once

#include <platform/ui/MethodHooks.h>
#include <platform/ui/ViewController.h>

#include <QString>

#include <typeinfo>

#include <typeindex>

// Takes over one of the platform controllers' hookable entry points (view did load, view will
// disappear, push) for instances of exactly the class `cls`: the replacement named
// `replacementSelector` runs instead and may call the implementation it replaced. A base class
// is unaffected; exchanging the same class, entry point and replacement again restores the
// first state. Called once per pair, usually at start; any thread.
void KVSwizzleInstanceMethod(std::type_index cls, platform::HookableMethod originalSelector,
                             const QString &replacementSelector, platform::MethodReplacement replacement);

// The same for every instance of `Base` and its subclasses (a category's exchange on a base
// class, which every controller of the app inherits). The replacement runs inside those of an
// exact class; it must run the original to keep the platform's behaviour.
template <class Base>
void KVSwizzleInstanceMethodOfKind(platform::HookableMethod originalSelector, const QString &replacementSelector,
                                   platform::MethodReplacement replacement)
{
    platform::MethodHooks::exchangeForKind(
        std::type_index(typeid(Base)),
        [](const platform::ViewController *controller) { return dynamic_cast<const Base *>(controller) != nullptr; },
        originalSelector, replacementSelector, std::move(replacement));
}
