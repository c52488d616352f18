#pragma once

#include <platform/Bundle.h>

#include <QString>

// The picker's texts come from the main bundle's tables; a key with no entry shows as itself.
inline QString kvPhotoPickerLocalized(const QString &key) { return platform::Bundle::main().localizedString(key, key); }
