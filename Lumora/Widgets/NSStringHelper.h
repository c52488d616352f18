#pragma once

#include <platform/ui/AttributedString.h>

#include <QList>
#include <QPair>
#include <QString>

// Attributed texts in the system font (NSAttributedString(NSStringHelper)). Any thread.

// The text with the system font of the size over its whole length.
platform::AttributedString attributedStringWithString(const QString &string, double fontOfSize);
// The same with a paragraph style of that line spacing that breaks lines at characters.
platform::AttributedString attributedStringWithString(const QString &string, double fontOfSize, double lineSpacing);

// The text in the base attributes, with the first occurrence of each link text carrying its link
// (a URL). A link text the translation does not contain, or one overlapping an earlier link, gets
// no link: the localised texts decide where the links fall.
platform::AttributedString attributedStringWithLinks(const QString &text, const platform::TextAttributes &base,
                                                     const QList<QPair<QString, QString>> &links);
