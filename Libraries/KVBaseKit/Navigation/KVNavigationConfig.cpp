/*
 * Holds the shared look of navigation bars: two switches and five colours, filled by a preset and
 * then open to single changes. Reads and writes of the fields go through m_mutex, so threads may
 * use the object together. Setters store the value and notify nobody, so code that styles a bar
 * has to read the fields again to pick up a change.
 */
#include "KVNavigationConfig.h"

#include "KVHexString.h"

KVNavigationConfig &KVNavigationConfig::shared()
{
    static KVNavigationConfig config;
    return config;
}

KVNavigationConfig::KVNavigationConfig() { configVantoConfig(); }

// Overwrites all seven fields, as the other preset does, so single changes must be made after it.
// One lock covers the whole preset; calling the setters would lock per field and let a reader in
// between.
void KVNavigationConfig::configVantoConfig()
{
    std::lock_guard lock(m_mutex);
    m_enableTranslucent = true;
    m_enableHairLine = true;
    m_hairLineColor = colorWithHexString(QStringLiteral("E5E5E5"));
    m_tintColor = colorWithHexString(QStringLiteral("1C1919"));
    m_barTintColor = colorWithHexString(QStringLiteral("F5F5F5"));
    m_barBackgroundColor = colorWithHexString(QStringLiteral("E5E5E5"), 0.5);
    m_textColor = colorWithHexString(QStringLiteral("1C1919"));
}

void KVNavigationConfig::configWhiteUnTranslucentConfig()
{
    std::lock_guard lock(m_mutex);
    m_enableTranslucent = false;
    m_enableHairLine = false;
    // The line's colour is set although the line is off, so a later setEnableHairLine(true) finds
    // a colour that belongs to this preset.
    m_hairLineColor = colorWithHexString(QStringLiteral("E5E5E5"));
    m_tintColor = colorWithHexString(QStringLiteral("1C1919"));
    m_barTintColor = colorWithHexString(QStringLiteral("EDEDED"));
    m_barBackgroundColor = QColor(Qt::white);
    m_textColor = colorWithHexString(QStringLiteral("1C1919"));
}

// The getter returns a copy made while the lock is held; a reference would be read after its
// release. The lock covers one field per call, so two getters called in a row can straddle a
// change of preset.
#define KV_FIELD(Type, getter, setter, member)                                                                          \
    Type KVNavigationConfig::getter() const                                                                             \
    {                                                                                                                   \
        std::lock_guard lock(m_mutex);                                                                                  \
        return member;                                                                                                  \
    }                                                                                                                   \
    void KVNavigationConfig::setter(const Type &value)                                                                  \
    {                                                                                                                   \
        std::lock_guard lock(m_mutex);                                                                                  \
        member = value;                                                                                                 \
    }

// The two switches are written out because their setters take a plain bool, while the macro
// declares a const reference.
bool KVNavigationConfig::enableTranslucent() const
{
    std::lock_guard lock(m_mutex);
    return m_enableTranslucent;
}

void KVNavigationConfig::setEnableTranslucent(bool enable)
{
    std::lock_guard lock(m_mutex);
    m_enableTranslucent = enable;
}

bool KVNavigationConfig::enableHairLine() const
{
    std::lock_guard lock(m_mutex);
    return m_enableHairLine;
}

void KVNavigationConfig::setEnableHairLine(bool enable)
{
    std::lock_guard lock(m_mutex);
    m_enableHairLine = enable;
}

KV_FIELD(QColor, hairLineColor, setHairLineColor, m_hairLineColor)
KV_FIELD(QColor, tintColor, setTintColor, m_tintColor)
KV_FIELD(QColor, barTintColor, setBarTintColor, m_barTintColor)
KV_FIELD(QColor, barBackgroundColor, setBarBackgroundColor, m_barBackgroundColor)
KV_FIELD(QColor, textColor, setTextColor, m_textColor)

#undef KV_FIELD
