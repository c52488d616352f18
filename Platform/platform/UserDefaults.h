#pragma once

#include <platform/PlatformExport.h>

#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

namespace platform PLATFORM_EXPORT {

// The user-defaults store: a settings file under the app home (Library/Preferences) with
// registration defaults in memory. Safe from any thread.
class UserDefaults {
public:
    static UserDefaults &standard();
    ~UserDefaults();

    QVariant value(const QString &key) const; // stored value, else the registered default
    bool contains(const QString &key) const;  // stored (not counting registered defaults)
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    QString stringForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;

    void registerDefaults(const QVariantMap &defaults);
    bool synchronize(); // writes to disk now; answers whether the file is written
    // Opens the store again from the current app home, dropping registered defaults.
    void reload();
    QString filePath() const;

private:
    UserDefaults();
    void open();

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace platform
