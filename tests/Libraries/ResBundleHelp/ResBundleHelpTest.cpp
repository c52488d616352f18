/*
 * Looks pictures up by bundle name and checks which folder they came from. The fixture points
 * platform::Bundle's main path at an app directory under the test home before a case and clears it
 * afterwards. Cases paint same-named pictures in different colours, so one pixel tells which copy
 * was read. The last test does without the fixture and looks for pictures in the bundle the build
 * put in place.
 */
#include "TestSupport.h"

#include "ResBundleHelp.h"

#include <platform/Bundle.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace {
// An app bundle of its own for each test, with pictures placed where a case needs them.
struct AppBundle : ::testing::Test {
    QString app = testsupport::testHome() + "/Test.app";
    void SetUp() override
    {
        QDir().mkpath(app);
        platform::Bundle::setMainPath(app);
    }
    void TearDown() override { platform::Bundle::setMainPath({}); }

    // An empty folder puts the picture straight into the app directory. The folder is made first
    // because QImage::save does not create directories. A failed assertion here leaves only this
    // helper, while the calling test goes on.
    void putPicture(const QString &folder, const QString &name, const QColor &color)
    {
        QDir().mkpath(app + "/" + folder);
        QImage image(6, 6, QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(app + "/" + folder + "/" + name + ".png"));
    }
};
} // namespace

TEST_F(AppBundle, TheTopLevelBundleWinsOverTheFrameworkOne)
{
    putPicture("KVProgressHUD.bundle", "icon", Qt::red);
    putPicture("Frameworks/KVProgressHUD.framework/KVProgressHUD.bundle", "icon", Qt::blue);
    const auto bundle = getCurrentBundleWithKey("KVProgressHUD");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->bundlePath(), app + "/KVProgressHUD.bundle");
    EXPECT_EQ(bundleKey("KVProgressHUD", "icon").pixelColor(1, 1), QColor(Qt::red));
}

TEST_F(AppBundle, TheFrameworkBundleIsFoundWhenItIsTheOnlyOne)
{
    putPicture("Frameworks/KVProgressHUD.framework/KVProgressHUD.bundle", "icon", Qt::blue);
    const auto bundle = getCurrentBundleWithKey("KVProgressHUD");
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->bundlePath(), app + "/Frameworks/KVProgressHUD.framework/KVProgressHUD.bundle");
    EXPECT_EQ(bundleKey("KVProgressHUD", "icon", "png").pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(AppBundle, WithoutABundleTheAppBundleIsSearchedAndMissingNamesGiveNothing)
{
    putPicture("", "icon", Qt::green);
    EXPECT_FALSE(getCurrentBundleWithKey("KVProgressHUD").has_value());
    EXPECT_EQ(bundleKey("KVProgressHUD", "icon").pixelColor(1, 1), QColor(Qt::green));
    EXPECT_TRUE(bundleKey("KVProgressHUD", "missing").isNull());
    // The green icon.png still lies in the app directory, so the null result below comes from the
    // new bundle alone.
    putPicture("KVProgressHUD.bundle", "other", Qt::red);
    // With the bundle present, only its own pictures are found.
    EXPECT_TRUE(bundleKey("KVProgressHUD", "icon").isNull());
}

TEST(ResBundleHelpInTheApp, TheOverlayPicturesAreInTheBuiltBundle)
{
    for (const QString &name : {QStringLiteral("icon_pod_hud_success"), QStringLiteral("icon_pod_hud_failed"),
                                QStringLiteral("icon_pod_loading_progress_17"),
                                QStringLiteral("icon_pod_meeting_hud_cancelsilence_error")}) {
        const QImage image = bundleKey("KVProgressHUD", name);
        // An expectation rather than an assertion, so one run names all the missing pictures.
        EXPECT_FALSE(image.isNull()) << name.toStdString();
    }
}
