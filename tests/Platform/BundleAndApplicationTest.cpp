/*
 * Checks the string table parser, resource lookup in bundle folders, the picture cache and the
 * application's lifecycle notices. Tables are parsed from bytes, while two of the bundle tests
 * build small folders under the test home and look things up by name. Answers of imageNamed are
 * kept, including the answer that a picture is missing, so changes on disk show up only after
 * clearCaches. The application test drives the shared instance through its states and compares the
 * whole list of notices, which catches extra ones as well as a wrong order.
 */
#include "TestSupport.h"

#include <platform/Application.h>
#include <platform/Bundle.h>
#include <platform/NotificationCenter.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <thread>
#include <vector>

using namespace platform;

namespace {
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT returns from this helper alone; the calling test is marked failed but carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

TEST(StringTable, ParsesQuotedAndBareEntriesCommentsAndEscapes)
{
    // Backslashes are doubled for C++: the parser sees each escape as a backslash and a letter or
    // sign, and has to turn it into one character. The unicode row uses both the capital and the
    // small u, with four hex digits.
    const QByteArray text = "/* header */\n"
                            "\"你好\" = \"Hello\";\n"
                            "// line comment\n"
                            "\"two\\nlines\" = \"a \\\"quoted\\\" \\\\ word\\tend\";\n"
                            "bare_key = \"bare\";\n"
                            "\"unicode\" = \"\\U00e9t\\u00E9\";\n";
    auto table = Bundle::parseStringTable(text);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->value(QStringLiteral("你好")), "Hello");
    EXPECT_EQ(table->value("two\nlines"), "a \"quoted\" \\ word\tend");
    EXPECT_EQ(table->value("bare_key"), "bare");
    EXPECT_EQ(table->value("unicode"), QStringLiteral("été"));
    // Four entries from six lines, so neither comment became one.
    EXPECT_EQ(table->size(), 4);
}

TEST(StringTable, RefusesMalformedTables)
{
    for (const QByteArray &bad : {QByteArray("\"a\" = \"b\""),      // no semicolon
                                 QByteArray("\"a\" = \"b;"),        // unterminated text
                                 QByteArray("/* open comment"),     // unterminated comment
                                 QByteArray("\"a\" = ;"),            // no value
                                 QByteArray("\"a\" = \"\\u12\";"),   // short escape
                                 QByteArray("\"a\" = \"\xff\";")}) { // not UTF-8
        EXPECT_FALSE(Bundle::parseStringTable(bad).has_value()) << bad.constData();
    }
    // An empty table is valid and has a value, unlike the malformed ones.
    EXPECT_TRUE(Bundle::parseStringTable("").has_value());
}

TEST(Bundle, FindsResourcesTablesAndImagesOfABundleFolder)
{
    const QString root = testsupport::testHome() + "/Test.app";
    writeFile(root + "/en.lproj/Localizable.strings", "\"中文\" = \"Chinese\";");
    writeFile(root + "/en.lproj/Other.strings", "\"k\" = \"other\";");
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QDir().mkpath(root + "/Assets");
    ASSERT_TRUE(red.save(root + "/Assets/dot@2x.png"));
    writeFile(root + "/KV.bundle/icon.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='6'><rect width='10' height='6' fill='blue'/></svg>");

    Bundle app(root);
    const QString lproj = app.pathForResource("en", "lproj");
    ASSERT_FALSE(lproj.isEmpty());
    EXPECT_TRUE(app.pathForResource("fr", "lproj").isEmpty());
    // The language folder is opened as a bundle of its own. Without a table name its lookups use
    // Localizable, and a missing key or a missing table gives the default passed in.
    auto en = Bundle::bundleWithPath(lproj);
    ASSERT_TRUE(en.has_value());
    EXPECT_EQ(en->localizedString(QStringLiteral("中文"), ""), "Chinese");
    EXPECT_EQ(en->localizedString("k", "dflt", "Other"), "other");
    EXPECT_EQ(en->localizedString("missing", "dflt"), "dflt");
    EXPECT_EQ(en->localizedString("k", "dflt", "NoSuchTable"), "dflt");
    EXPECT_FALSE(Bundle::bundleWithPath(root + "/nope").has_value());

    const QImage dot = app.imageNamed("dot");
    ASSERT_FALSE(dot.isNull());
    EXPECT_EQ(dot.devicePixelRatio(), 2.0);
    EXPECT_EQ(dot.pixelColor(0, 0), QColor(Qt::red));
    auto kv = Bundle::bundleWithPath(app.pathForResource("KV", "bundle"));
    ASSERT_TRUE(kv.has_value());
    const QImage icon = kv->imageNamed("icon");
    ASSERT_FALSE(icon.isNull());
    // Drawn for the screen: its points as given, its pixels as many as the screen shows.
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(10, 6));
    EXPECT_EQ(icon.devicePixelRatio(), qMax<qreal>(1.0, qApp->devicePixelRatio()));
    EXPECT_TRUE(app.imageNamed("absent").isNull());
}

TEST(Bundle, PicturesAndMissingNamesAreKeptByNameUntilTheCachesAreCleared)
{
    const QString root = testsupport::testHome() + "/Kept.app";
    QImage green(2, 2, QImage::Format_ARGB32);
    green.fill(Qt::green);
    QDir().mkpath(root + "/Assets");
    ASSERT_TRUE(green.save(root + "/Assets/here.png"));
    Bundle app(root);

    // Asked from several threads at once, each name is answered alike: the one picture kept
    // (the same image, not a copy read again) or none.
    const QStringList names{"here", "absent"};
    std::vector<std::thread> threads;
    // Each thread appends to its own list, so the lists need no lock; they are read after the
    // join.
    QList<QImage> seen[4];
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                for (const QString &name : names)
                    seen[t].append(app.imageNamed(name));
        });
    }
    for (auto &thread : threads)
        thread.join();
    // QImage copies that share their data share the cache key, while a picture loaded again gets a
    // new one. A null image has key 0, which the next check rules out.
    const qint64 kept = app.imageNamed("here").cacheKey();
    ASSERT_NE(kept, 0);
    for (const auto &images : seen) {
        // 50 rounds of two names. The order of names puts here at even positions and absent at odd
        // ones.
        ASSERT_EQ(images.size(), 100);
        for (int i = 0; i < images.size(); i += 2) {
            EXPECT_EQ(images[i].cacheKey(), kept);
            EXPECT_TRUE(images[i + 1].isNull());
        }
    }

    // A missing name is remembered as missing (no files probed again) and a found one as found,
    // even when the files change, until the caches are cleared.
    ASSERT_TRUE(green.save(root + "/Assets/absent.png"));
    // The files now say the opposite of the kept answers, so the checks before clearCaches fail if
    // the disk is consulted.
    ASSERT_TRUE(QFile::remove(root + "/Assets/here.png"));
    EXPECT_TRUE(app.imageNamed("absent").isNull());
    EXPECT_EQ(app.imageNamed("here").cacheKey(), kept);
    Bundle::clearCaches();
    EXPECT_EQ(app.imageNamed("absent").pixelColor(0, 0), QColor(Qt::green));
    EXPECT_TRUE(app.imageNamed("here").isNull());
}

TEST(Bundle, TheMainBundleIsTheBuiltAppBundle)
{
    const Bundle main = Bundle::main();
    ASSERT_TRUE(main.isValid());
    EXPECT_TRUE(QFileInfo(main.bundlePath()).isDir()) << qPrintable(main.bundlePath());
    for (const char *lang : {"zh-Hans", "en", "th"}) {
        EXPECT_FALSE(main.pathForResource(lang, "lproj").isEmpty()) << lang;
    }
}

TEST(Application, LifecycleStepsPostTheirNotificationsInOrder)
{
    auto &app = Application::shared();
    auto &center = NotificationCenter::defaultCenter();
    QStringList seen;
    QObject owner;
    // Registered in another order than the one expected, so the list reflects the order of
    // posting.
    for (const QString &name :
         {ApplicationDidBecomeActiveNotification, ApplicationWillResignActiveNotification,
          ApplicationDidEnterBackgroundNotification, ApplicationWillEnterForegroundNotification,
          ApplicationWillTerminateNotification, ApplicationDidFinishLaunchingNotification})
        center.addObserver(name, [&](const Notification &n) { seen << n.name; }, &owner);

    app.finishLaunching();
    app.becomeActive();
    app.becomeActive(); // already active: nothing
    // Entering the background from the active state posts two notices, resigning first and then
    // the background one.
    app.enterBackground();
    EXPECT_EQ(app.applicationState(), Application::State::Background);
    app.enterForeground();
    app.becomeActive();
    // Terminating while active posts the terminate notice alone, with no resign before it.
    app.terminate();
    EXPECT_EQ(seen, (QStringList{ApplicationDidFinishLaunchingNotification, ApplicationDidBecomeActiveNotification,
                                 ApplicationWillResignActiveNotification, ApplicationDidEnterBackgroundNotification,
                                 ApplicationWillEnterForegroundNotification, ApplicationDidBecomeActiveNotification,
                                 ApplicationWillTerminateNotification}));

    app.setApplicationIconBadgeNumber(7);
    EXPECT_EQ(app.applicationIconBadgeNumber(), 7);
    // openURL returns what the handler says. The refused address is still recorded, so openedURLs
    // holds two.
    app.setOpenURLHandler([](const QUrl &u) { return u.scheme() == "tel"; });
    EXPECT_TRUE(app.openURL(QUrl("tel:10086")));
    EXPECT_FALSE(app.openURL(QUrl("maps://x")));
    EXPECT_EQ(app.openedURLs().size(), 2);
}
