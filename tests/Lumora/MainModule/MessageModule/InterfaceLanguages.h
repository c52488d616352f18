#pragma once

// The app's three interface languages, for tests that lay a view out in each.
#include "KVLocalizedHelper.h"

struct InterfaceLanguage {
    KVLanguageType type;
    const char *name;
};

inline constexpr InterfaceLanguage kInterfaceLanguages[] = {
    {KVLanguageTypeChinese, "zh"}, {KVLanguageTypeEnglish, "en"}, {KVLanguageTypeThai, "th"}};
