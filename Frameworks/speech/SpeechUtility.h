#pragma once

#include <QHash>
#include <QString>

namespace speech {

// The SDK's process-wide utility: made with a parameter string ("appid=<id>[,key=value...]")
// before any recognition, destroyed after. Main thread.
class SpeechUtility {
public:
    // Replaces any existing utility (which is destroyed first, cancelling what it served).
    static SpeechUtility *createUtility(const QString &params);
    // True when one existed; false (and harmless) when none did. Cancels the recognition under
    // way: its callbacks are never delivered.
    static bool destroy();
    static SpeechUtility *getUtility();

    QString parameter(const QString &key) const { return m_params.value(key); }
    QString appId() const { return parameter(QStringLiteral("appid")); }

    // The id the speech service knows this app by; a utility made with another one fails every
    // recognition. Set by the app's composition from its settings.
    static void setServiceAppId(const QString &appId);
    static QString serviceAppId();
    // Utilities made since the process started (diagnostics, tests).
    static int creations();

private:
    explicit SpeechUtility(const QString &params);
    QHash<QString, QString> m_params;
};

} // namespace speech
