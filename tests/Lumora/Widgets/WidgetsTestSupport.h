#pragma once

#include "KVLocalizedHelper.h"

#include <platform/Device.h>

// The widgets' texts in the interface language the app starts with on a Chinese phone.
inline void useChineseInterface()
{
    platform::Device::current().setPreferredLanguages({QStringLiteral("zh-Hans-CN")});
    KVLocalizedHelper::shared().setBundle(nullptr);
}
