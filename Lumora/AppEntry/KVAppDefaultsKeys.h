#pragma once

#include <QString>

// User-defaults keys of the app's start (standard store, booleans).
// The user accepted the privacy consent; the crash reporter starts at launch only then.
inline const QString KVUserDefaultsOfPrivacyGuideAgree = QStringLiteral("KVUserDefaultsOfPrivacyGuideAgree");
// The launch guide was closed once; it never shows again.
inline const QString KVUserDefaultsOfLaunchGuideDisplayed = QStringLiteral("KVUserDefaultsOfLaunchGuideDisplayed");
