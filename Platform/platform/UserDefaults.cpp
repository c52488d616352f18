/*
 * Keeps settings in an INI file and falls back to an in-memory map of registered defaults when a
 * key is not stored. The typed getters go through value(), which takes the lock, and convert the
 * returned copy after it is let go. One mutex guards both the QSettings object and the map, and
 * reload() replaces the one and empties the other under it.
 */
#include "UserDefaults.h"

#include "Paths.h"

#include <QFile>
#include <QSettings>

namespace platform {

UserDefaults &UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

UserDefaults::UserDefaults() { open(); }
UserDefaults::~UserDefaults() = default;

void UserDefaults::open()
{
    const QString path = Paths::preferences() + QStringLiteral("/com.lumora.app.ini");
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

QString UserDefaults::filePath() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

void UserDefaults::reload()
{
    std::lock_guard lock(m_mutex);
    // Pending writes reach the old file before open() asks for the path again and replaces the
    // object.
    m_settings->sync();
    m_registered.clear();
    open();
}

QVariant UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

bool UserDefaults::contains(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    std::lock_guard lock(m_mutex);
    // An invalid value removes the key, so value() answers with the registered default again.
    if (!value.isValid())
        m_settings->remove(key);
    else
        m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_settings->remove(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : QString();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = value(key);
    // An INI file gives values back as strings, and QVariant's toBool() would take "no" as true.
    // Here "yes" and "2" are true, while "no", "abc" and "" are false.
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString &key) const { return value(key).toLongLong(); }
double UserDefaults::doubleForKey(const QString &key) const { return value(key).toDouble(); }
QByteArray UserDefaults::dataForKey(const QString &key) const { return value(key).toByteArray(); }

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
    if (QFile::exists(m_settings->fileName()))
        Paths::restrictFile(m_settings->fileName());
    return m_settings->status() == QSettings::NoError;
}

} // namespace platform
