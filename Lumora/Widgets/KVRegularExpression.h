#pragma once

#include <QString>

// The app's text checks by regular expression. Each pattern is compiled anew for every call,
// with Unicode properties on (\w, \d and the POSIX classes take every script's letters and
// digits), and a text passes when the pattern matches anywhere in it; a pattern that does not
// compile, or a match that runs past the engine's limits, answers false. Any thread.
class KVRegularExpression {
public:
    // "^1[3|4|5|6|7|8|9]{1}[0-9]{9}$": "1", one of 3-9 or "|", nine digits.
    static bool isPhoneNumber(const QString &text);
    // An address anywhere in the text (not anchored).
    static bool detectionIsEmailQualified(const QString &text);
    // Begins with 15 digits or ends with 18 ("^\d{15}|\d{18}$").
    static bool detectionIsIdCardNumberQualified(const QString &text);
    // A Latin letter, a word character, 5 to 17 more characters.
    static bool detectionIsPasswordQualified(const QString &text);
    // Four dot-separated numbers 0-255 anywhere in the text.
    static bool detectionIsIPAddress(const QString &text);
    static bool detectionIsAllNumber(const QString &text);
    static bool detectionIsEnglishAlphabet(const QString &text);
    // A scheme with "://" or ":/", or "www.", and what follows up to a space (not anchored).
    static bool detectionIsUrl(const QString &text);
    // At least one character from U+4E00 to U+9FA5.
    static bool detectionIsChinese(const QString &text);
    // The highlight text is itself the pattern (as given: nothing is escaped).
    static bool detectionNormalText(const QString &normalText, const QString &highLightText);

    // The check every operation makes: the pattern compiles and matches somewhere in the text.
    static bool matches(const QString &pattern, const QString &text);
};
