#pragma once

#include <platform/Bundle.h>

#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

// The interface language chosen by the app: 0 simplified Chinese (also every language the app
// does not offer), 1 English, 2 Thai. Other values can reach the helper and read as Chinese.
enum KVLanguageType : quint64 {
    KVLanguageTypeChinese = 0,
    KVLanguageTypeEnglish = 1,
    KVLanguageTypeThai = 2,
};

// Posted (synchronously, no object, no user info) after the interface language changed.
extern const char KVLocalizedChangedNotification[];

// Keeps the interface language (user defaults "userLanguage"), the string tables of that
// language (the <folder>.lproj of the main bundle) and answers every localised-string lookup.
// Keys are mostly the simplified Chinese texts; a key that the language's tables lack (or a
// language without tables) is answered by the default, simplified Chinese tables, and only a
// key missing from those too is shown as it is. A language without tables is logged once.
//
// Lookups may come from any thread while the main thread changes the language: reading and
// replacing the bundle pointer are each one step under a small lock that guards the pointer
// only, and a lookup keeps the bundle it read alive (shared ownership) until it answers.
class KVLocalizedHelper {
public:
    static KVLocalizedHelper &shared();

    // The type of the stored language; 0 when nothing is stored.
    static KVLanguageType currentLanguageType();
    // The localised name of the current language ("中文", "英文" or "泰文" looked up).
    static QString currentLanguageForDisplay();
    // The app's named image "<key>_<stored language>"; a null image when there is none or when
    // no language is stored.
    static QImage localizedImageForKey(const QString &key);

    // The text of the key in the current language; the key itself when there is none. A null
    // key answers a null text. An empty table name means "Localizable".
    QString localizedStringForKey(const QString &key);
    QString localizedStringForKey(const QString &key, const QString &tableName);

    // Stores, loads and announces a new language. The callback (may be empty) gets false when
    // the type is already the current one (then nothing else happens), true after the
    // notification's observers ran.
    void setCurrentLanguageType(KVLanguageType type, const std::function<void(bool)> &callback);

    QString currentLanguage() const; // the stored "userLanguage", null when absent
    KVLanguageType languageTypeForLanguage(const QString &language) const;
    QString languageStringWithType(KVLanguageType type) const;
    // The .lproj folder name of a language tag: zh-Hans for any Chinese, else the part before
    // the first "-" (en-GB gives en), else the tag itself; zh-Hans for a null tag.
    QString languageFormat(const QString &language) const;
    // Loads the string tables of the language's folder; none when the app has no such folder.
    void changeBundle(const QString &language);
    // First use: detects the device language when none is stored, then loads its tables.
    void configUserLanguage();
    // The language the screens show, as the folder name of the string tables in use
    // ("zh-Hans" without any: the keys are the Chinese texts). The stand-in keyboard labels its
    // keys in it.
    QString displayedLanguage();

    // The string tables in use; null until the first lookup and while the app has none for the
    // language. setBundle(nullptr) brings the helper back to its state after launch.
    std::shared_ptr<const platform::Bundle> bundle() const;
    void setBundle(std::shared_ptr<const platform::Bundle> bundle);

    // The tables that answer what the language's own do not: those of simplified Chinese, the
    // app's default language. Null when the app has none.
    std::shared_ptr<const platform::Bundle> defaultTables() const;

private:
    KVLocalizedHelper();

    mutable std::mutex m_bundleMutex;
    std::shared_ptr<const platform::Bundle> m_bundle;
    mutable std::shared_ptr<const platform::Bundle> m_defaultTables;
    mutable QString m_defaultTablesPath;
    QSet<QString> m_languagesWithoutTables; // told once each
};

// The text of a fixed key (the Chinese text itself, as UTF-8) in the current language.
QString KVLocalizedString(const char *key);

// The key's text in the current language: KVLocalizedHelper::shared().localizedStringForKey(key).
inline QString kvLocalized(const QString &key) { return KVLocalizedHelper::shared().localizedStringForKey(key); }
inline QString kvLocalized(const char *key) { return kvLocalized(QString::fromUtf8(key)); }
