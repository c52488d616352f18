/*
 * Keeps one process-wide set of device values, filled from the machine and the environment by
 * reset() and then changed through the setters. Accessors of stored values copy them under one
 * mutex, so each call is consistent by itself, but two calls in a row may straddle a change.
 * Proximity and ringer changes are decided under the lock and posted after it is released: the
 * mutex is not recursive, so an observer reading the device from within a post would otherwise
 * deadlock.
 */
#include "Device.h"

#include "NotificationCenter.h"

#include <QLocale>
#include <QSysInfo>

#include <sys/utsname.h>

namespace platform {

namespace {
QString machineModel()
{
    struct utsname info {};
    // When uname fails, the CPU architecture stands in, so the model is still filled.
    if (uname(&info) == 0)
        return QString::fromLatin1(info.machine);
    return QSysInfo::currentCpuArchitecture();
}

} // namespace

QString Device::fullLanguageTag(const QString &tag)
{
    // The separators are unified first, then QLocale fills in the likely script and territory, and
    // the tag is rebuilt from its three codes: "zh_CN" becomes "zh-CN", then "zh-Hans-CN".
    QString name = tag;
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QStringLiteral("en-US");
    const QLocale locale(name);
    // QLocale falls back to the C locale for a name it does not recognise, so such a tag also ends
    // up as "en-US".
    if (locale.language() == QLocale::C)
        return QStringLiteral("en-US");
    QString out = QLocale::languageToCode(locale.language());
    if (locale.script() != QLocale::AnyScript)
        out += QLatin1Char('-') + QLocale::scriptToCode(locale.script());
    if (locale.territory() != QLocale::AnyTerritory)
        out += QLatin1Char('-') + QLocale::territoryToCode(locale.territory());
    return out;
}

namespace {

// The system's languages as the phone lists them, most preferred first.
QStringList systemLanguages()
{
    QStringList out;
    const QByteArray env = qgetenv("LUMORA_LANGUAGES");
    if (!env.isEmpty()) {
        // Tags given in the environment are used as written, in their order: they are not
        // completed with script and region, nor are duplicates removed.
        out = QString::fromLatin1(env).split(QLatin1Char(','), Qt::SkipEmptyParts);
        return out;
    }
    // A phone names each language with its script and region ("zh-Hans-CN", "en-Latn-US"): the
    // script tells simplified from traditional Chinese. The desktop's list may hold a tag
    // without them ("zh-CN"); each is completed with its likely script and region.
    for (const QString &tag : QLocale::system().uiLanguages()) {
        const QString full = Device::fullLanguageTag(tag);
        // Two tags may complete to the same one ("zh-CN" and "zh-Hans-CN"); the first keeps its
        // place in the order of preference.
        if (!full.isEmpty() && !out.contains(full))
            out.append(full);
    }
    if (out.isEmpty())
        out.append(QStringLiteral("en-US"));
    return out;
}

ScreenMetrics initialScreen()
{
    ScreenMetrics m;
    const QString env = QString::fromLatin1(qgetenv("LUMORA_SCREEN"));
    if (env.isEmpty())
        return m;
    const QStringList parts = env.split(QLatin1Char(','));
    const QStringList wh = parts.value(0).split(QLatin1Char('x'));
    bool okW = false, okH = false;
    const double w = wh.value(0).toDouble(&okW), h = wh.value(1).toDouble(&okH);
    // Width and height are taken together or not at all: "0x800" keeps the default size. The bar
    // heights below may be 0, for a screen without them.
    if (okW && okH && w > 0 && h > 0)
        m.size = QSizeF(w, h);
    bool ok = false;
    if (const double s = parts.value(1).toDouble(&ok); ok && s >= 0)
        m.statusBarHeight = s;
    if (const double b = parts.value(2).toDouble(&ok); ok && b >= 0)
        m.homeIndicatorHeight = b;
    return m;
}
} // namespace

Device &Device::current()
{
    static Device device;
    return device;
}

Device::Device() { reset(); }

QString Device::name() const { return QSysInfo::machineHostName(); }

QString Device::model() const
{
    std::lock_guard lock(m_mutex);
    return m_model;
}

QString Device::systemName() const { return QSysInfo::productType(); }

QString Device::systemVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_systemVersion;
}

QStringList Device::preferredLanguages() const
{
    std::lock_guard lock(m_mutex);
    return m_languages;
}

ScreenMetrics Device::screen() const
{
    std::lock_guard lock(m_mutex);
    return m_screen;
}

double Device::screenBrightness() const
{
    std::lock_guard lock(m_mutex);
    return m_brightness;
}

void Device::setScreenBrightness(double brightness)
{
    std::lock_guard lock(m_mutex);
    m_brightness = qBound(0.0, brightness, 1.0);
}

const QString Device::kProximityStateDidChangeNotification = QStringLiteral("UIDeviceProximityStateDidChangeNotification");

bool Device::isProximityMonitoringEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_proximityMonitoring;
}

bool Device::proximityState() const
{
    std::lock_guard lock(m_mutex);
    // The raw sensor value is masked by monitoring, so a nearness recorded while monitoring is off
    // stays hidden until it is turned on.
    return m_proximityMonitoring && m_near;
}

void Device::setProximityMonitoringEnabled(bool enabled)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_idiom != UserInterfaceIdiom::Phone)
            enabled = false; // no sensor
        if (enabled == m_proximityMonitoring)
            return;
        // Compares the state callers could see before and after the switch. With something already
        // near, turning monitoring on changes it from false to true and posts, just as turning it
        // off does in reverse; with nothing near, neither posts.
        const bool before = m_proximityMonitoring && m_near;
        m_proximityMonitoring = enabled;
        changed = before != (m_proximityMonitoring && m_near);
    }
    if (changed)
        NotificationCenter::defaultCenter().postOnMain(kProximityStateDidChangeNotification);
}

void Device::setProximityNear(bool near)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        changed = m_proximityMonitoring && m_near != near;
        // Stored even while monitoring is off, so that enabling it later reports the current
        // nearness.
        m_near = near;
    }
    if (changed)
        NotificationCenter::defaultCenter().postOnMain(kProximityStateDidChangeNotification);
}

const QString Device::kRingerSwitchDidChangeNotification = QStringLiteral("LumoraRingerSwitchDidChangeNotification");

bool Device::isRingerSilent() const
{
    std::lock_guard lock(m_mutex);
    return m_ringerSilent;
}

void Device::setRingerSilent(bool silent)
{
    {
        std::lock_guard lock(m_mutex);
        // Setting the position it already has posts nothing.
        if (m_ringerSilent == silent)
            return;
        m_ringerSilent = silent;
    }
    NotificationCenter::defaultCenter().postOnMain(kRingerSwitchDidChangeNotification, {},
                                                   {{QStringLiteral("silent"), silent}});
}

void Device::playSystemSound(int soundId)
{
    std::lock_guard lock(m_mutex);
    m_systemSounds.append(soundId);
}

QList<int> Device::playedSystemSounds() const
{
    std::lock_guard lock(m_mutex);
    return m_systemSounds;
}

void Device::setModel(const QString &model)
{
    std::lock_guard lock(m_mutex);
    m_model = model;
}

void Device::setSystemVersion(const QString &version)
{
    std::lock_guard lock(m_mutex);
    m_systemVersion = version;
}

void Device::setPreferredLanguages(const QStringList &languages)
{
    std::lock_guard lock(m_mutex);
    m_languages = languages;
}

void Device::setScreen(const ScreenMetrics &metrics)
{
    std::lock_guard lock(m_mutex);
    m_screen = metrics;
}

UserInterfaceIdiom Device::userInterfaceIdiom() const
{
    std::lock_guard lock(m_mutex);
    return m_idiom;
}

void Device::setUserInterfaceIdiom(UserInterfaceIdiom idiom)
{
    std::lock_guard lock(m_mutex);
    m_idiom = idiom;
}

void Device::reset()
{
    // Also run by the constructor. The environment variables are read again here, so a change to
    // them takes effect at the next reset. No notification is posted, even if the proximity or
    // ringer state changes.
    std::lock_guard lock(m_mutex);
    m_idiom = UserInterfaceIdiom::Phone;
    m_model = machineModel();
    m_systemVersion = QSysInfo::productVersion();
    m_languages = systemLanguages();
    m_screen = initialScreen();
    m_brightness = 0.5;
    m_proximityMonitoring = false;
    m_near = false;
    m_ringerSilent = false;
    m_systemSounds.clear();
    // The struct's own defaults apply, so this is the upright position (0, -1, 0), not all zeros.
    m_acceleration = {};
    m_hasAccelerometer = true;
}

bool Device::hasAccelerometer() const
{
    std::lock_guard lock(m_mutex);
    return m_hasAccelerometer;
}

void Device::setHasAccelerometer(bool has)
{
    std::lock_guard lock(m_mutex);
    m_hasAccelerometer = has;
}

Device::Acceleration Device::accelerometerSample() const
{
    std::lock_guard lock(m_mutex);
    return m_acceleration;
}

void Device::setAccelerometerSample(const Acceleration &sample)
{
    std::lock_guard lock(m_mutex);
    m_acceleration = sample;
}

} // namespace platform
