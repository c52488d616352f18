#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One text-and-colour value of a notice template ({"text": ..., "color": "#RRGGBB"}), read as
// the server sent it without ever stopping the list: a value that is not an object, or whose
// "text" is there but not a text, counts as absent; a "color" that is absent, not a text or not
// 3, 4, 6 or 8 hexadecimal digits (after removing "#") gives no colour, and the label keeps its
// own.
struct KVNoticeTemplateValue {
    bool present = false;
    QString text; // empty when absent
    std::optional<QColor> color;

    static KVNoticeTemplateValue fromJSON(const QJsonValue &value);
    // The value under a key of a template's values ("key_1", "link_title", ...).
    static KVNoticeTemplateValue valueForKey(const QJsonObject &values, const QString &key);
    // The colour of a hex text as the theme helpers read it, when the text is one they accept.
    static std::optional<QColor> colorFromHexText(const QJsonValue &value);
};
