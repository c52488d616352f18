#pragma once

#include <QString>

// The sign-in screen's rule for the phone field, applied after every edit: only the digits
// stay (a cursor moves left for each character taken out before it); more than 11 digits
// refuse the edit (the text and cursor before it come back); otherwise the digits show in
// groups of 3, 4 and 4 separated by one space, the cursor staying beside the same digit.
struct KVPhoneFieldRule {
    static constexpr int kMaxDigits = 11;

    struct Result {
        bool accepted = true;
        QString text;   // what the field shows now
        int cursor = 0; // where its cursor stands
        int digits = 0; // how many digits the text holds
    };

    // The field's text and cursor after the edit, and what they were before it.
    static Result apply(const QString &edited, int cursor, const QString &previous, int previousCursor);

    // "13800138000" as "138 0013 8000" (any digit count, grouped the same way).
    static QString grouped(const QString &digits);
    // The digits of a shown number, spaces (and anything else) left out.
    static QString digitsOf(const QString &text);
};
