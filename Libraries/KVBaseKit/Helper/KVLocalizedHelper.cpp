/*
 * Answers text and image lookups in the chosen interface language and switches that language while
 * the app runs. The choice lives in the user defaults and its string tables in m_bundle, which the
 * first lookup loads through configUserLanguage and changeBundle. A text is looked for in those
 * tables, then in the default ones, and then the key itself is returned. A change of language
 * replaces the tables, stores the choice and then notifies, in that order. m_bundleMutex guards
 * the bundle pointers, the default tables' path and the set of languages already reported.
 */
#include "KVLocalizedHelper.h"

#include <platform/Device.h>
#include <platform/Diagnostics.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <platform/ui/KeyboardHostView.h>

#include <QDir>
#include <QFileInfo>

const char KVLocalizedChangedNotification[] = "KVLocalizedChangedNotification";

namespace {
const QString kUserLanguageKey = QStringLiteral("userLanguage");
const QString kDefaultTable = QStringLiteral("Localizable");
} // namespace

KVLocalizedHelper &KVLocalizedHelper::shared()
{
    static KVLocalizedHelper helper;
    return helper;
}

// Both sources are asked through a callback rather than given a value, so they follow later
// changes without being registered again.
KVLocalizedHelper::KVLocalizedHelper()
{
    platform::KeyboardHostView::setLanguageSource([this] { return displayedLanguage(); });
    // The pickers and other kits read the main bundle's texts: they follow the same language.
    platform::Bundle::setPreferredLocalizationSource([this] { return displayedLanguage(); });
}

QString KVLocalizedHelper::displayedLanguage()
{
    if (!bundle())
        configUserLanguage();
    const std::shared_ptr<const platform::Bundle> strings = bundle();
    if (!strings)
        return QStringLiteral("zh-Hans");
    // The folder name without its extension is the language: ".../zh-Hans.lproj" gives "zh-Hans".
    // cleanPath drops a trailing slash, which would otherwise leave an empty file name.
    return QFileInfo(QDir::cleanPath(strings->bundlePath())).completeBaseName();
}

KVLanguageType KVLocalizedHelper::currentLanguageType()
{
    KVLocalizedHelper &h = shared();
    return h.languageTypeForLanguage(h.currentLanguage());
}

QString KVLocalizedHelper::currentLanguageForDisplay()
{
    switch (currentLanguageType()) {
    case KVLanguageTypeThai:
        return shared().localizedStringForKey(QStringLiteral("泰文"));
    case KVLanguageTypeEnglish:
        return shared().localizedStringForKey(QStringLiteral("英文"));
    default:
        return shared().localizedStringForKey(QStringLiteral("中文"));
    }
}

QImage KVLocalizedHelper::localizedImageForKey(const QString &key)
{
    const QString language = shared().currentLanguage();
    if (language.isNull())
        return {};
    // The key "logo" with "en" stored asks for the picture "logo_en".
    return platform::Bundle::main().imageNamed(key + QLatin1Char('_') + language);
}

QString KVLocalizedHelper::localizedStringForKey(const QString &key)
{
    return localizedStringForKey(key, kDefaultTable);
}

QString KVLocalizedHelper::localizedStringForKey(const QString &key, const QString &tableName)
{
    if (!bundle())
        configUserLanguage();
    const QString table = tableName.isEmpty() ? kDefaultTable : tableName;
    if (key.isEmpty())
        return key;
    // One read: a change of language on another thread cannot free this bundle under us.
    const std::shared_ptr<const platform::Bundle> strings = bundle();
    if (strings) {
        // An empty answer counts as a miss, so a key whose text is empty in these tables also goes
        // on to the default ones.
        const QString text = strings->localizedString(key, QString(), table);
        if (!text.isEmpty())
            return text;
    }
    // Tables of the language missing, or the key missing from them: the default tables answer,
    // so that a key that is not itself a text ("tab_index_home") never reaches the screen.
    if (const std::shared_ptr<const platform::Bundle> fallback = defaultTables(); fallback && fallback != strings) {
        const QString text = fallback->localizedString(key, QString(), table);
        if (!text.isEmpty())
            return text;
    }
    return key;
}

// Loads the tables once and keeps them until the path of the folder changes. A failed load is kept
// too: null is returned until the path differs.
std::shared_ptr<const platform::Bundle> KVLocalizedHelper::defaultTables() const
{
    const QString path = platform::Bundle::main().pathForResource(languageStringWithType(KVLanguageTypeChinese), QStringLiteral("lproj"));
    std::lock_guard lock(m_bundleMutex);
    if (path != m_defaultTablesPath) {
        m_defaultTablesPath = path;
        m_defaultTables.reset();
        if (auto found = platform::Bundle::bundleWithPath(path))
            m_defaultTables = std::make_shared<const platform::Bundle>(std::move(*found));
    }
    return m_defaultTables;
}

// The new type is compared with the stored language, not with the tables in use. With nothing
// stored the current type reads as Chinese, so choosing Chinese then stores nothing and answers
// false.
void KVLocalizedHelper::setCurrentLanguageType(KVLanguageType type, const std::function<void(bool)> &callback)
{
    if (type == currentLanguageType()) {
        if (callback)
            callback(false);
        return;
    }
    const QString language = languageStringWithType(type);
    // Tables and stored value must both be in place before the post: observers run inside it and
    // look their texts up again, and would otherwise get the old language.
    changeBundle(language);
    auto &defaults = platform::UserDefaults::standard();
    defaults.setValue(kUserLanguageKey, language);
    defaults.synchronize();
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(KVLocalizedChangedNotification));
    if (callback)
        callback(true);
}

QString KVLocalizedHelper::currentLanguage() const
{
    auto &defaults = platform::UserDefaults::standard();
    // The explicit null for a missing entry matters to localizedImageForKey and languageFormat,
    // which test isNull rather than isEmpty.
    if (!defaults.contains(kUserLanguageKey))
        return {};
    return defaults.stringForKey(kUserLanguageKey);
}

// Prefixes are compared so that device tags with a region match: "en-GB" is English. "zh-Hant-TW"
// or "fr-FR" match none and end as Chinese.
KVLanguageType KVLocalizedHelper::languageTypeForLanguage(const QString &language) const
{
    if (language.startsWith(QLatin1String("zh-Hans")))
        return KVLanguageTypeChinese;
    if (language.startsWith(QLatin1String("en")))
        return KVLanguageTypeEnglish;
    if (language.startsWith(QLatin1String("th")))
        return KVLanguageTypeThai;
    return KVLanguageTypeChinese;
}

QString KVLocalizedHelper::languageStringWithType(KVLanguageType type) const
{
    switch (type) {
    case KVLanguageTypeEnglish:
        return QStringLiteral("en");
    case KVLanguageTypeThai:
        return QStringLiteral("th");
    default:
        return QStringLiteral("zh-Hans");
    }
}

QString KVLocalizedHelper::languageFormat(const QString &language) const
{
    if (language.isNull())
        return QStringLiteral("zh-Hans");
    // Traditional Chinese is shown in simplified Chinese.
    if (language.contains(QLatin1String("zh-Hans")) || language.contains(QLatin1String("zh-Hant")))
        return QStringLiteral("zh-Hans");
    if (language.contains(QLatin1Char('-'))) {
        const QStringList parts = language.split(QLatin1Char('-'));
        if (parts.size() >= 2)
            return parts.first();
    }
    return language;
}

void KVLocalizedHelper::changeBundle(const QString &language)
{
    const QString path = platform::Bundle::main().pathForResource(languageFormat(language), QStringLiteral("lproj"));
    std::shared_ptr<const platform::Bundle> strings;
    if (auto found = platform::Bundle::bundleWithPath(path))
        strings = std::make_shared<const platform::Bundle>(std::move(*found));
    // While the bundle stays null, each lookup comes through configUserLanguage to this point
    // again; the set keeps that from repeating the report. It holds the tag as passed in, so
    // "fr-FR" and "fr-CA" count separately. The report is made after the lock is released, so no
    // outside code runs under it.
    if (!strings) {
        bool first = false;
        {
            std::lock_guard lock(m_bundleMutex);
            first = !m_languagesWithoutTables.contains(language);
            if (first)
                m_languagesWithoutTables.insert(language);
        }
        if (first)
            platform::reportProblem(QStringLiteral("No string tables for the language \"%1\"; the default ones answer").arg(language));
    }
    setBundle(std::move(strings));
}

void KVLocalizedHelper::configUserLanguage()
{
    QString language = currentLanguage();
    if (language.isEmpty()) {
        // The device's language decides; only English and Thai are stored (by the change).
        language = platform::Device::current().preferredLanguages().value(0);
        // For "en-GB" this stores "en", loads its tables and notifies, all within the first
        // lookup. For "fr-FR" the type is Chinese, equal to the current one, so nothing is stored
        // and the device's tag goes to changeBundle below.
        setCurrentLanguageType(languageTypeForLanguage(language), [](bool) {});
    }
    changeBundle(language);
}

std::shared_ptr<const platform::Bundle> KVLocalizedHelper::bundle() const
{
    std::lock_guard lock(m_bundleMutex);
    return m_bundle;
}

void KVLocalizedHelper::setBundle(std::shared_ptr<const platform::Bundle> bundle)
{
    // The old bundle is released outside the lock, by whoever holds it last.
    std::lock_guard lock(m_bundleMutex);
    // After the swap the parameter holds the old bundle. Parameters outlive the local lock, so its
    // release happens once the mutex is free.
    m_bundle.swap(bundle);
}

QString KVLocalizedString(const char *key) { return KVLocalizedHelper::shared().localizedStringForKey(QString::fromUtf8(key)); }
