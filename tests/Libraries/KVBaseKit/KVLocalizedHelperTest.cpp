/*
 * Tests how the app picks, stores and switches its language, and which text a lookup then answers.
 * Three pieces of shared state drive the outcome: the bundle held by the shared helper, the
 * "userLanguage" entry in UserDefaults, and the device's preferred languages. A lookup without a
 * bundle runs the set-up, which takes the stored language first and the device's otherwise;
 * setCurrentLanguageType loads other tables, stores the choice and posts a notification. Tests
 * therefore clear or set these three before the first lookup, and the fixture counts the posts.
 * The later tests cover concurrent lookups, the keyboard's labels and the completeness of the
 * shipped tables.
 */
#include "KVLocalizedHelper.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/Diagnostics.h>
#include <platform/NotificationCenter.h>
#include <platform/UserDefaults.h>
#include <platform/ui/KeyboardHostView.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <atomic>
#include <thread>

using platform::NotificationCenter;
using platform::UserDefaults;

namespace {

// The shared helper lives for the process; every test starts from its state after launch.
class LocalizedHelperTest : public ::testing::Test {
protected:
    // Dropping the bundle makes the next lookup run the set-up again, as after a launch. The
    // observer is added afterwards and serves the whole test: it counts the posts in m_posts and
    // checks on each one that it carries neither an object nor user info.
    void SetUp() override
    {
        KVLocalizedHelper::shared().setBundle(nullptr);
        m_token = NotificationCenter::defaultCenter().addObserver(
            KVLocalizedChangedNotification, [this](const platform::Notification &n) {
                ++m_posts;
                EXPECT_FALSE(n.object.isValid());
                EXPECT_TRUE(n.userInfo.isEmpty());
            });
    }
    // The observer captures this, so it has to go before the fixture is destroyed, or a later post
    // would write to a dead counter. Clearing the main path takes back the folder that some tests
    // put in place of the app's own bundle.
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(m_token);
        KVLocalizedHelper::shared().setBundle(nullptr);
        platform::Bundle::setMainPath({});
    }

    // Names the tables in use by the last part of the bundle's path, such as "en.lproj". Without a
    // bundle the result is a null string, which compares equal to the "" of the case tables.
    static QString bundleFolder()
    {
        const auto bundle = KVLocalizedHelper::shared().bundle();
        return bundle ? QFileInfo(bundle->bundlePath()).fileName() : QString();
    }
    static bool stored() { return UserDefaults::standard().contains(QStringLiteral("userLanguage")); }

    int m_posts = 0;
    platform::ObserverToken m_token = 0;
};

// ASSERT_TRUE needs a void function and returns from this one alone, so after a failed open the
// calling test still runs on. The file is closed, and its data flushed, when the QFile goes out of
// scope.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

TEST_F(LocalizedHelperTest, FirstLookupTakesTheDeviceLanguage)
{
    struct Case {
        const char *device;
        bool stores;          // whether a language is stored by the first lookup
        const char *storedAs; // its value
        KVLanguageType type;
        const char *folder;   // the tables in use, "" for none
        const char *english;  // the lookup of "英文"
    };
    // Chinese is what an empty store already reads as, so for zh-Hant-TW nothing is stored or
    // posted although the zh-Hans tables are loaded. For ja-JP there are no tables at all: the
    // folder stays empty and the lookup answers its own key.
    const Case cases[] = {
        {"en-GB", true, "en", KVLanguageTypeEnglish, "en.lproj", "English"},
        {"zh-Hant-TW", false, "", KVLanguageTypeChinese, "zh-Hans.lproj", "英文"},
        {"th-TH", true, "th", KVLanguageTypeThai, "th.lproj", "ภาษาอังกฤษ"},
        {"ja-JP", false, "", KVLanguageTypeChinese, "", "英文"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        // Both have to go before each case: a stored choice would win over the device, and a
        // bundle left from the case before would keep the lookup from running the set-up.
        UserDefaults::standard().remove(QStringLiteral("userLanguage"));
        KVLocalizedHelper::shared().setBundle(nullptr);
        // The second preference shows that the set-up goes by the first one alone: ja-JP followed
        // by en-US still ends without tables instead of falling through to English.
        platform::Device::current().setPreferredLanguages({QString::fromLatin1(c.device), QStringLiteral("en-US")});
        m_posts = 0;

        EXPECT_EQ(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("英文")), QString::fromUtf8(c.english));
        EXPECT_EQ(stored(), c.stores);
        if (c.stores) {
            EXPECT_EQ(KVLocalizedHelper::shared().currentLanguage(), QString::fromLatin1(c.storedAs));
        }
        else {
            // isNull() tells an absent entry from a stored empty string, which isEmpty() would
            // not.
            EXPECT_TRUE(KVLocalizedHelper::shared().currentLanguage().isNull());
        }
        EXPECT_EQ(m_posts, c.stores ? 1 : 0);
        EXPECT_EQ(KVLocalizedHelper::currentLanguageType(), c.type);
        EXPECT_EQ(bundleFolder(), QString::fromLatin1(c.folder));

        // Later lookups post nothing more.
        KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("中文"));
        EXPECT_EQ(m_posts, c.stores ? 1 : 0);
    }
}

// The keys used here are themselves Chinese texts, so answering with the key still gives the
// reader a proper sentence.
TEST_F(LocalizedHelperTest, WithoutTablesForTheLanguageEveryLookupAnswersTheChineseKeyAndRetriesSetUp)
{
    platform::Device::current().setPreferredLanguages({QStringLiteral("ja-JP")});
    auto &helper = KVLocalizedHelper::shared();
    EXPECT_EQ(helper.localizedStringForKey(QStringLiteral("消息通知")), QStringLiteral("消息通知"));
    EXPECT_EQ(helper.bundle(), nullptr);

    // The set-up is tied to the absent bundle: once the device speaks English, the next lookup
    // finds it.
    platform::Device::current().setPreferredLanguages({QStringLiteral("en-US")});
    EXPECT_EQ(helper.localizedStringForKey(QStringLiteral("消息通知")), QStringLiteral("Notifications"));
    EXPECT_EQ(helper.currentLanguage(), QStringLiteral("en"));
}

TEST_F(LocalizedHelperTest, StoredChoiceWinsOverTheDeviceAfterARestart)
{
    // The device speaks English and the choice is Thai, so a set-up that asked the device again
    // would show up as an English text below.
    platform::Device::current().setPreferredLanguages({QStringLiteral("en-GB")});
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeThai, nullptr);
    ASSERT_EQ(m_posts, 1);

    // A new launch: the helper has no bundle, the store is read again from disk.
    KVLocalizedHelper::shared().setBundle(nullptr);
    UserDefaults::standard().reload();
    EXPECT_EQ(KVLocalizedHelper::shared().localizedStringForKey(QStringLiteral("中文")), QStringLiteral("ภาษาจีน"));
    EXPECT_EQ(KVLocalizedHelper::currentLanguageType(), KVLanguageTypeThai);
    // Restoring the stored choice is no change of language: the count stays at the one post from
    // the switch above.
    EXPECT_EQ(m_posts, 1);
}

TEST_F(LocalizedHelperTest, SwitchingToTheCurrentTypeChangesNothing)
{
    auto &helper = KVLocalizedHelper::shared();
    int calls = 0;
    // Starts as true so that the false expected below can only have been written by the callback.
    bool changed = true;
    // Nothing stored reads as type 0.
    helper.setCurrentLanguageType(KVLanguageTypeChinese, [&](bool c) { ++calls; changed = c; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(stored());
    EXPECT_EQ(m_posts, 0);

    helper.setCurrentLanguageType(KVLanguageTypeEnglish, nullptr);
    ASSERT_EQ(m_posts, 1);
    // Kept for comparison after the repeated switch: an equal pointer means the same bundle object
    // is still in use.
    const auto englishBundle = helper.bundle();
    helper.setCurrentLanguageType(KVLanguageTypeEnglish, [&](bool c) { ++calls; changed = c; });
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(changed);
    EXPECT_EQ(m_posts, 1);
    EXPECT_EQ(helper.currentLanguage(), QStringLiteral("en"));
    EXPECT_EQ(helper.bundle(), englishBundle); // not reloaded
}

TEST_F(LocalizedHelperTest, ChangeLoadsStoresAndPostsBeforeTheCallback)
{
    auto &helper = KVLocalizedHelper::shared();
    QStringList order;
    // A second observer beside the fixture's, writing into the same list as the callback, so that
    // the list records which of them ran first. It refers to locals of this test and is therefore
    // removed before they go out of scope.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        KVLocalizedChangedNotification, [&](const platform::Notification &) {
            // Observers already see the new tables and the new stored value.
            const QString folder = bundleFolder();
            const QString language = helper.currentLanguage();
            order << QStringLiteral("observer:") + folder + QLatin1Char(':') + language;
        });
    helper.setCurrentLanguageType(KVLanguageTypeThai, [&](bool changed) {
        order << QStringLiteral("callback:") + (changed ? QStringLiteral("YES") : QStringLiteral("NO"));
    });
    NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(order, QStringList({QStringLiteral("observer:th.lproj:th"), QStringLiteral("callback:YES")}));
    EXPECT_EQ(m_posts, 1);
    EXPECT_EQ(KVLocalizedHelper::currentLanguageType(), KVLanguageTypeThai);
    EXPECT_EQ(helper.localizedStringForKey(QStringLiteral("泰文")), QStringLiteral("ภาษาไทย"));
    // Written to disk at once.
    QSettings file(UserDefaults::standard().filePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("userLanguage")).toString(), QStringLiteral("th"));
}

// The requested type is compared as it stands and replaced by Chinese only for storing. With
// "zh-Hans" stored the current type is 0; 5 differs from 0, so the switch counts as a change,
// posts and reports true although the stored string ends up the same.
TEST_F(LocalizedHelperTest, AnOutOfRangeTypeIsStoredAsChinese)
{
    auto &helper = KVLocalizedHelper::shared();
    for (const char *before : {"", "zh-Hans"}) {
        SCOPED_TRACE(before);
        if (*before)
            UserDefaults::standard().setValue(QStringLiteral("userLanguage"), QString::fromLatin1(before));
        else
            UserDefaults::standard().remove(QStringLiteral("userLanguage"));
        // The counter runs on through both rounds of the loop, so each round starts it afresh to
        // expect exactly one post.
        m_posts = 0;
        bool changed = false;
        helper.setCurrentLanguageType(KVLanguageType(5), [&](bool c) { changed = c; });
        EXPECT_TRUE(changed);
        EXPECT_EQ(m_posts, 1);
        EXPECT_EQ(helper.currentLanguage(), QStringLiteral("zh-Hans"));
        EXPECT_EQ(bundleFolder(), QStringLiteral("zh-Hans.lproj"));
        EXPECT_EQ(KVLocalizedHelper::currentLanguageType(), KVLanguageTypeChinese);
    }
}

TEST_F(LocalizedHelperTest, LookupAnswersTheKeyForEmptyAbsentAndUntranslatedKeys)
{
    // Tables of our own, to have an empty translation and a second table.
    const QString root = testsupport::testHome() + QStringLiteral("/Fixture.app");
    // The entry with the empty key is a trap: if the helper looked an empty key up in the table,
    // the answer would be "never" instead of an empty string.
    writeFile(root + "/en.lproj/Localizable.strings",
              "\"中文\" = \"Chinese\";\n\"空\" = \"\";\n\"\" = \"never\";\n");
    writeFile(root + "/en.lproj/Other.strings", "\"中文\" = \"Chinese (other)\";\n");
    // Has to come before the switch to English below, which loads the tables found under the main
    // path at that moment.
    platform::Bundle::setMainPath(root);
    auto &helper = KVLocalizedHelper::shared();
    helper.setCurrentLanguageType(KVLanguageTypeEnglish, nullptr);

    // An empty key comes back empty but not null, and a null key comes back null, so callers can
    // still tell the two apart.
    const QString empty = helper.localizedStringForKey(QStringLiteral(""));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(helper.localizedStringForKey(QString()).isNull());
    // An empty translation counts as none, so the key is shown rather than a blank.
    EXPECT_EQ(helper.localizedStringForKey(QStringLiteral("空")), QStringLiteral("空"));
    EXPECT_EQ(helper.localizedStringForKey(QStringLiteral("没有的")), QStringLiteral("没有的"));
    // A null table name stands for the default table, Localizable; a named table is read from its
    // own file, and if there is no such file the key is the answer.
    EXPECT_EQ(helper.localizedStringForKey(QStringLiteral("中文"), QString()), QStringLiteral("Chinese"));
    EXPECT_EQ(helper.localizedStringForKey(QStringLiteral("中文"), QStringLiteral("Other")), QStringLiteral("Chinese (other)"));
    EXPECT_EQ(helper.localizedStringForKey(QStringLiteral("中文"), QStringLiteral("Missing")), QStringLiteral("中文"));
}

TEST_F(LocalizedHelperTest, DisplayNameAndLocalizedImageFollowTheStoredLanguage)
{
    const QString root = testsupport::testHome() + QStringLiteral("/Fixture.app");
    QDir().mkpath(root + "/en.lproj");
    writeFile(root + "/en.lproj/Localizable.strings", "\"英文\" = \"English\";\n");
    // The unusual size of 6 by 4 lets the test recognise this very picture when it is loaded by
    // key.
    QImage banner(6, 4, QImage::Format_ARGB32);
    banner.fill(Qt::blue);
    QDir().mkpath(root + "/Assets");
    // The file name is the key, an underscore and the stored language: "banner" with "en" leads to
    // banner_en.png.
    ASSERT_TRUE(banner.save(root + "/Assets/banner_en.png"));
    platform::Bundle::setMainPath(root);
    platform::Device::current().setPreferredLanguages({QStringLiteral("ja-JP")});

    // With nothing stored the type is Chinese, whose name is looked up under the key "中文"; no
    // tables fit ja-JP, so the key itself comes back. No picture is found for the key either.
    EXPECT_EQ(KVLocalizedHelper::currentLanguageForDisplay(), QStringLiteral("中文"));
    EXPECT_TRUE(KVLocalizedHelper::localizedImageForKey(QStringLiteral("banner")).isNull());

    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, nullptr);
    EXPECT_EQ(KVLocalizedHelper::currentLanguageForDisplay(), QStringLiteral("English"));
    const QImage image = KVLocalizedHelper::localizedImageForKey(QStringLiteral("banner"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(6, 4));

    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeThai, nullptr);
    // The switch to Thai is stored although the fixture has no th.lproj, so the name is the Thai
    // entry's key, unchanged. There is no banner_th.png, so the image is null.
    EXPECT_EQ(KVLocalizedHelper::currentLanguageForDisplay(), QStringLiteral("泰文")); // no Thai tables here
    EXPECT_TRUE(KVLocalizedHelper::localizedImageForKey(QStringLiteral("banner")).isNull());
}

TEST_F(LocalizedHelperTest, LanguageTagsMapToTypesStringsAndFolders)
{
    const auto &h = KVLocalizedHelper::shared();
    // The match is by the start of the tag and minds case: "en-GB" is English, but "EN" is not
    // recognised and falls back to Chinese, as do ja-JP and a null tag.
    const std::pair<QString, KVLanguageType> types[] = {
        {QStringLiteral("zh-Hans-CN"), KVLanguageTypeChinese}, {QStringLiteral("zh-Hant-TW"), KVLanguageTypeChinese},
        {QStringLiteral("en"), KVLanguageTypeEnglish},         {QStringLiteral("en-GB"), KVLanguageTypeEnglish},
        {QStringLiteral("th-TH"), KVLanguageTypeThai},         {QStringLiteral("ja-JP"), KVLanguageTypeChinese},
        {QStringLiteral("EN"), KVLanguageTypeChinese},         {QString(), KVLanguageTypeChinese},
    };
    for (const auto &[tag, type] : types) {
        EXPECT_EQ(h.languageTypeForLanguage(tag), type) << tag.toStdString();
    }

    EXPECT_EQ(h.languageStringWithType(KVLanguageTypeChinese), QStringLiteral("zh-Hans"));
    EXPECT_EQ(h.languageStringWithType(KVLanguageTypeEnglish), QStringLiteral("en"));
    EXPECT_EQ(h.languageStringWithType(KVLanguageTypeThai), QStringLiteral("th"));
    // 3 is the first value past Thai, so this checks the edge of the range.
    EXPECT_EQ(h.languageStringWithType(KVLanguageType(3)), QStringLiteral("zh-Hans"));

    // A folder name is the tag's language part, cut at the first hyphen, except that Chinese tags
    // lead to zh-Hans whatever their script. Whether tables exist is not asked: yue-Hant-HK gives
    // "yue" and ja gives "ja". A null tag gives the default, zh-Hans.
    const std::pair<QString, QString> folders[] = {
        {QStringLiteral("en-GB"), QStringLiteral("en")},        {QStringLiteral("th-TH"), QStringLiteral("th")},
        {QStringLiteral("zh-Hans-CN"), QStringLiteral("zh-Hans")}, {QStringLiteral("zh-Hant-TW"), QStringLiteral("zh-Hans")},
        {QStringLiteral("yue-Hant-HK"), QStringLiteral("yue")}, {QStringLiteral("ja"), QStringLiteral("ja")},
        {QString(), QStringLiteral("zh-Hans")},
    };
    for (const auto &[tag, folder] : folders) {
        EXPECT_EQ(h.languageFormat(tag), folder) << tag.toStdString();
    }
}

// One thread looks up a single key without pause while the test's own thread switches languages.
// Whatever the timing, an answer has to be a whole text from one of the three languages, never an
// empty or broken one.
TEST_F(LocalizedHelperTest, LookupsOnAnotherThreadSurviveLanguageChanges)
{
    auto &helper = KVLocalizedHelper::shared();
    helper.setCurrentLanguageType(KVLanguageTypeEnglish, nullptr);
    // The Chinese text equals the key, so this list also admits an answer given at a moment
    // without tables.
    const QStringList valid{QStringLiteral("中文"), QStringLiteral("Chinese"), QStringLiteral("ภาษาจีน")};
    std::atomic<bool> stop{false};
    // The reader only counts wrong answers; they are checked after the join, on the test's own
    // thread.
    std::atomic<int> lookups{0}, wrong{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if (!valid.contains(helper.localizedStringForKey(QStringLiteral("中文"))))
                ++wrong;
            ++lookups;
        }
    });
    // The types run 0, 1, 2, 0 and so on, beginning with Chinese after the English set above, so
    // each of the 300 calls is a real change and none is skipped as a repeat.
    for (int i = 0; i < 300; ++i)
        helper.setCurrentLanguageType(KVLanguageType(i % 3), nullptr);
    // The switches may be over before the reader has got going, so this waits until at least 1000
    // lookups are done; otherwise the test could pass with hardly any.
    while (lookups.load() < 1000)
        std::this_thread::yield();
    // Has to precede the join, since the reader's loop ends on nothing else.
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The stand-in keyboard speaks the language the screens show, not the device's.
TEST_F(LocalizedHelperTest, TheKeyboardLabelsItsKeysInTheLanguageTheScreensShow)
{
    using platform::KeyboardHostView;
    using platform::ReturnKeyType;
    struct Case {
        const char *device;
        const char *shown; // the tables loaded, "" for the first lookup's choice
        const char *space;
        const char *send;
        const char *plain; // the return key's title without a type
    };
    // In the first three cases the device's language differs from the tables loaded, so a label
    // taken from the device would be caught.
    const Case cases[] = {
        {"en-US", "zh-Hans", "空格", "发送", "换行"},
        {"zh-Hans-CN", "en", "space", "send", "return"},
        {"zh-Hans-CN", "th", "space", "send", "return"}, // no Thai labels: English ones
        {"ja-JP", "", "空格", "发送", "换行"},            // no tables for it: the Chinese texts show
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device + std::string(" / ") + c.shown);
        UserDefaults::standard().remove(QStringLiteral("userLanguage"));
        KVLocalizedHelper::shared().setBundle(nullptr);
        platform::Device::current().setPreferredLanguages({QString::fromLatin1(c.device)});
        // For the empty entry no tables are loaded here, so the keyboard's own question for a
        // title meets a helper without a bundle.
        if (*c.shown)
            KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(c.shown));
        EXPECT_EQ(KeyboardHostView::spaceTitle(), QString::fromUtf8(c.space));
        EXPECT_EQ(KeyboardHostView::returnKeyTitle(ReturnKeyType::Send), QString::fromUtf8(c.send));
        EXPECT_EQ(KeyboardHostView::returnKeyTitle(ReturnKeyType::Default), QString::fromUtf8(c.plain));
    }
    // A change of language reaches the keys without anything else done.
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeEnglish, {});
    EXPECT_EQ(KeyboardHostView::returnKeyTitle(ReturnKeyType::Search), QStringLiteral("search"));
    KVLocalizedHelper::shared().setCurrentLanguageType(KVLanguageTypeChinese, {});
    EXPECT_EQ(KeyboardHostView::returnKeyTitle(ReturnKeyType::Search), QStringLiteral("搜索"));
    // TearDown resets neither the stored language nor the device's list, so both are put back here
    // for the tests that follow.
    UserDefaults::standard().remove(QStringLiteral("userLanguage"));
    platform::Device::current().reset();
}

TEST_F(LocalizedHelperTest, TheDesktopsLocaleChoosesTheTablesAndNoLookupShowsAKey)
{
    // What a desktop's locale makes of the first lookup: the platform names the language with
    // its script and region, as a phone does, so Chinese finds the simplified tables; a
    // language the app has no tables for is answered by the default ones, and logged once.
    struct Case {
        const char *locale;   // as the desktop has it
        const char *tag;      // the platform's preferred language
        const char *folder;   // the tables in use, "" for none
        const char *home;     // the home tab's title
        bool logged;          // a language without tables is told
    };
    // Underscore and hyphen are both accepted between language and region, hence the two spellings
    // of zh_CN. "C" names no language and becomes en-US. For fr_FR the folder stays empty, yet the
    // title is the Chinese one from the default tables.
    const Case cases[] = {
        {"zh_CN", "zh-Hans-CN", "zh-Hans.lproj", "首页", false},
        {"zh-CN", "zh-Hans-CN", "zh-Hans.lproj", "首页", false},
        {"zh_TW", "zh-Hant-TW", "zh-Hans.lproj", "首页", false},
        {"en_US", "en-Latn-US", "en.lproj", "Home", false},
        {"C", "en-US", "en.lproj", "Home", false},
        {"th_TH", "th-Thai-TH", "th.lproj", "หน้าแรก", false},
        {"fr_FR", "fr-Latn-FR", "", "首页", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        QStringList problems;
        // The sink writes into a list that lives for one round of the loop, so it is taken out
        // again below before that list is destroyed.
        platform::setProblemSink([&problems](const QString &text) { problems << text; });
        UserDefaults::standard().remove(QStringLiteral("userLanguage"));
        KVLocalizedHelper::shared().setBundle(nullptr);
        const QString tag = platform::Device::fullLanguageTag(QString::fromLatin1(c.locale));
        EXPECT_EQ(tag, QString::fromLatin1(c.tag));
        platform::Device::current().setPreferredLanguages({tag});

        EXPECT_EQ(KVLocalizedString("tab_index_home"), QString::fromUtf8(c.home));
        EXPECT_EQ(bundleFolder(), QString::fromLatin1(c.folder));
        // A second lookup, which also must not log again: the problem count below is still 1 for
        // French.
        EXPECT_NE(KVLocalizedString("tab_index_mine"), QStringLiteral("tab_index_mine"));
        platform::setProblemSink({});
        EXPECT_EQ(problems.size(), c.logged ? 1 : 0) << qPrintable(problems.join('\n'));
        if (c.logged) {
            EXPECT_TRUE(problems.value(0).contains(tag));
        }
    }
}

TEST_F(LocalizedHelperTest, EveryKeyOfTheTablesHasATextInEveryLanguage)
{
    // The tables as the app ships them.
    const QStringList languages = {QStringLiteral("zh-Hans"), QStringLiteral("en"), QStringLiteral("th")};
    // Maps each language to its table, and each table maps a key to its text.
    QHash<QString, QHash<QString, QString>> tables;
    for (const QString &language : languages) {
        const QString path = platform::Bundle::main().pathForResource(language, QStringLiteral("lproj"));
        ASSERT_FALSE(path.isEmpty()) << qPrintable(language);
        QFile file(path + QStringLiteral("/Localizable.strings"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        const auto table = platform::Bundle::parseStringTable(file.readAll());
        ASSERT_TRUE(table.has_value()) << qPrintable(language);
        ASSERT_FALSE(table->isEmpty());
        tables.insert(language, *table);
    }
    // The union of the keys of all tables, so that a key present in just one language is still
    // asked of the other two.
    QSet<QString> keys;
    for (const auto &table : tables)
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            keys.insert(it.key());
    for (const QString &key : keys) {
        for (const QString &language : languages) {
            const auto &table = tables.value(language);
            EXPECT_TRUE(table.contains(key)) << qPrintable(QStringLiteral("\"%1\" has no %2 text").arg(key, language));
            // An empty text would show the key itself (a separator may be a lone space).
            EXPECT_FALSE(table.contains(key) && table.value(key).isEmpty() && !key.isEmpty())
                << qPrintable(QStringLiteral("\"%1\" is empty in %2").arg(key, language));
            // A text with placeholders keeps them in every language.
            static const QRegularExpression placeholder(QStringLiteral("%(\\d|@|zd|d|s)"));
            // The key sets the norm: the placeholders in its name have to appear in the text. A
            // key such as tab_index_home has none, so its texts may have none either.
            QStringList want, got;
            for (auto m = placeholder.globalMatch(key); m.hasNext();)
                want << m.next().captured();
            for (auto m = placeholder.globalMatch(table.value(key)); m.hasNext();)
                got << m.next().captured();
            // Sorted because a translation may put its placeholders in another order. The lists
            // keep repeats, so a key with "%@" twice needs a text with "%@" twice.
            want.sort();
            got.sort();
            // A missing key has been reported above; comparing its empty text as well would only
            // report the same gap twice.
            if (table.contains(key)) {
                EXPECT_EQ(got, want) << qPrintable(QStringLiteral("placeholders of \"%1\" in %2").arg(key, language));
            }
        }
    }
}
