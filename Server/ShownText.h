#pragma once

#include <QString>

namespace lumora {

// Text from a user or a staff program that the server hands on to be shown (an upload's name,
// a notification's title and body): control characters, line and paragraph separators and
// format characters (direction overrides and isolates, invisible marks) make it read as
// another text or break the line it is shown on, so they are dropped; only the two joiners
// inside an emoji or a word stay. Never half a surrogate pair.
class ShownText {
public:
    // At most maxUnits UTF-16 units (-1: any), never cutting a pair.
    static QString kept(const QString &text, qsizetype maxUnits = -1);
    // The same for a text shown on one line: its line breaks become spaces first, so the words
    // on either side stay apart.
    static QString keptOnOneLine(const QString &text, qsizetype maxUnits = -1);
};

} // namespace lumora
