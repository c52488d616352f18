#pragma once

// Until the widget kit's theme is on this branch: the few theme colours and the brand font the
// notice cards use, with the theme's values.
#if __has_include("Theme.h")
#include "CustomFont.h"
#include "Theme.h"
#else
#include "KVHexString.h"

#include <QFont>

#include <optional>

inline QColor textBlackColor() { return colorWithHexString(QStringLiteral("#121813")); }
inline QColor textDarkGrayColor() { return colorWithHexString(QStringLiteral("#767977")); }
inline QColor textLightGrayColor() { return colorWithHexString(QStringLiteral("#cfd1cf")); }
inline std::optional<QFont> vrRegularOfSize(double) { return std::nullopt; }
#endif
