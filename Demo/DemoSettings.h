#pragma once

#include <QDir>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace lumora {

// The demo of local runs: its seed step's data and session file, its customer service's and
// interpreter's delays. lumora-demo reads them from the "demo" member of the server's config file
// (the server itself ignores it):
//   "demo": {"enabled": true, "phone": "13800138000", "replySeconds": 1,
//            "sessionFile": "demo-session.json", "interpreterAnswerSeconds": 3}
// "demo": true is short for {"enabled": true}; a relative sessionFile is taken from the file's folder.
struct DemoSettings {
    bool enabled = false;
    QString phone = QStringLiteral("13800138000"); // the demo user's number
    double replySeconds = 1;             // the customer service answers a message this much later
    double interpreterAnswerSeconds = 3; // the demo interpreter answers a call so long after it rings
    QString sessionFile;                 // when set: a signed-in account of the demo user is written here (0600)

    // From a whole config object; none, with the reason, when the phone is no mobile number.
    static std::optional<DemoSettings> fromConfig(const QJsonObject &config, const QDir &base, QString *error);
    // From a config file; none, with the reason, when it cannot be read or is wrong.
    static std::optional<DemoSettings> fromFile(const QString &path, QString *error);
};

} // namespace lumora
