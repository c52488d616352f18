#include "KVSwizzleInstanceMethod.h"

void KVSwizzleInstanceMethod(std::type_index cls, platform::HookableMethod originalSelector,
                             const QString &replacementSelector, platform::MethodReplacement replacement)
{
    platform::MethodHooks::exchange(cls, originalSelector, replacementSelector, std::move(replacement));
}
