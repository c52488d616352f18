#pragma once

#include <QJsonObject>

namespace lumora {

// The notification payloads the server sends devices ("aps": alert title and body, sound, and
// under "kvPush" the route the tap opens, as JSON text), in the device's language (0 Chinese,
// 1 English, 2 Thai). Texts taken from a message or notice are shown on one line without
// control or format characters (ShownText::keptOnOneLine).
class NotificationPayloads {
public:
    // A message of the customer service: its text, or what kind of message it is; the tap
    // opens the conversations.
    static QJsonObject chat(const QJsonObject &content, int language);
    // A notice: its group's name and its title; the tap follows the notice's own link when it
    // is a route the app knows by address ("tkm://..."), else opens the conversations.
    static QJsonObject notice(const QJsonObject &content, int language);
};

} // namespace lumora
