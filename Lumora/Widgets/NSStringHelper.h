#pragma once

#include <platform/ui/AttributedString.h>

#include <QString>

// Attributed texts in the system font (NSAttributedString(NSStringHelper)). Any thread.

// The text with the system font of the size over its whole length.
platform::AttributedString attributedStringWithString(const QString &string, double fontOfSize);
// The same with a paragraph style of that line spacing that breaks lines at characters.
platform::AttributedString attributedStringWithString(const QString &string, double fontOfSize, double lineSpacing);
