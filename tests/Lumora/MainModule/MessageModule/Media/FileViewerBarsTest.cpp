// The received-file screen's bars: the four states of the bottom bar and what each tap reports,
// the guide's app buttons, and the header's texts.
#include "TestSupport.h"

#include "KVFileViewerBars.h"
#include "KVLocalizedHelper.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressView.h>

#include <gtest/gtest.h>

namespace {

// Which of the bar's views show, in the order download, open, forward, progress, its text, cancel.
QList<bool> shown(const KVFileToolBarView &bar)
{
    // The tests compare this list as a whole, so the positions must keep the order given above:
    // status 3, for example, reads {false, true, false, false, false, false}, the open button
    // alone.
    return {!bar.downBtn()->isHidden(),      !bar.externalOpenBtn()->isHidden(), !bar.transmitBtn()->isHidden(),
            !bar.progressView()->isHidden(), !bar.progressLabel()->isHidden(),   !bar.closeBtn()->isHidden()};
}

// The expected texts below are Chinese literals and the language sits in a shared helper, so it is
// set again before each test, whatever language an earlier one left behind.
class FileViewerBarsTest : public ::testing::Test {
protected:
    void SetUp() override { KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans")); }
};

} // namespace

TEST_F(FileViewerBarsTest, EachStateShowsItsViewsAndOthersChangeNothing)
{
    KVFileToolBarView bar;
    bar.resize(375, 50);
    bar.show();
    EXPECT_EQ(bar.barStatus(), 0);
    EXPECT_EQ(shown(bar), (QList<bool>{true, false, false, false, false, false}));
    EXPECT_FALSE(bar.downBtn()->currentImage().isNull());

    // The rows run in order on one bar, so each starts from what the row before it left. That is
    // why row 3 still expects the title set by status 2 on a download button that is now hidden,
    // and why the last row proves that going back to 0 clears it.
    const struct {
        qint64 status;
        QList<bool> views;
        QString downTitle;
        bool downImage;
    } rows[] = {
        {1, {false, false, false, true, true, true}, {}, true},
        {2, {true, false, false, false, false, false}, QStringLiteral("恢复下载"), false},
        {3, {false, true, false, false, false, false}, QStringLiteral("恢复下载"), false},
        // Back to the start: the picture again, without a title.
        {0, {true, false, false, false, false, false}, QString(), true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.status);
        bar.setBarStatus(r.status);
        EXPECT_EQ(bar.barStatus(), r.status);
        EXPECT_EQ(shown(bar), r.views);
        EXPECT_EQ(bar.downBtn()->titleForState(platform::ControlState::Normal), r.downTitle);
        EXPECT_EQ(!bar.downBtn()->currentImage().isNull(), r.downImage);
    }
    // An unknown status is stored, yet the views stay as they were. Passing through 1 first makes
    // this visible: a bar that fell back to its start would show the download button instead.
    bar.setBarStatus(1);
    bar.setBarStatus(7);
    EXPECT_EQ(bar.barStatus(), 7);
    EXPECT_EQ(shown(bar), (QList<bool>{false, false, false, true, true, true}));
    // The fraction and the text are passed separately, and the label shows the text exactly as
    // given.
    bar.configProgress(0.42, QStringLiteral("下载中...(4.20KB / 10.00KB)"));
    EXPECT_FLOAT_EQ(bar.progressView()->progress(), 0.42f);
    EXPECT_EQ(bar.progressLabel()->text(), QStringLiteral("下载中...(4.20KB / 10.00KB)"));
    EXPECT_EQ(bar.externalOpenBtn()->titleForState(platform::ControlState::Normal), QStringLiteral("用其他应用打开"));
}

TEST_F(FileViewerBarsTest, TapsReportTheirCodesAndDisabledButtonsStaySilent)
{
    KVFileToolBarView bar;
    bar.resize(375, 50);
    bar.show();
    // Without a handler a tap goes nowhere.
    testsupport::tap(bar.downBtn());

    QList<qint64> codes;
    bar.setOperationHandle([&](qint64 code) { codes << code; });
    testsupport::tap(bar.downBtn());
    bar.setBarStatus(1);
    // The new status shows another button, so the bar is laid out before that button is tapped.
    bar.layoutIfNeeded();
    testsupport::tap(bar.closeBtn());
    bar.setBarStatus(3);
    bar.layoutIfNeeded();
    testsupport::tap(bar.externalOpenBtn());
    // The codes name the button, not the status: download 0, cancel 1, open 2, though the open
    // button was tapped in status 3. The tap made before the handler was set adds nothing.
    EXPECT_EQ(codes, (QList<qint64>{0, 1, 2}));

    // Disabled operations leave the cancel mark working.
    codes.clear();
    // The bar is still in status 3, so the open button tapped below is on show and its silence
    // comes from being disabled, not from being hidden.
    bar.setOperateEnable(false);
    EXPECT_FALSE(bar.downBtn()->isEnabled());
    EXPECT_FALSE(bar.externalOpenBtn()->isEnabled());
    EXPECT_FALSE(bar.transmitBtn()->isEnabled());
    testsupport::tap(bar.externalOpenBtn());
    bar.setBarStatus(1);
    bar.layoutIfNeeded();
    testsupport::tap(bar.closeBtn());
    EXPECT_EQ(codes, QList<qint64>{1});
    bar.setOperateEnable(true);
    bar.setBarStatus(0);
    bar.layoutIfNeeded();
    testsupport::tap(bar.downBtn());
    EXPECT_EQ(codes, (QList<qint64>{1, 0}));
}

TEST_F(FileViewerBarsTest, TheGuidesAppsShowTheirNamesWholeInEachLanguage)
{
    // Each card names its app beside the artwork's icon, on the card, uncut.
    struct Case {
        const char *language;
        QString first, second;
    } cases[] = {{"zh-Hans", QStringLiteral("文件管理器"), QStringLiteral("解压工具")},
                 {"en", QStringLiteral("File manager"), QStringLiteral("Unzip tool")},
                 {"th", QStringLiteral("ตัวจัดการไฟล์"), QStringLiteral("โปรแกรมแตกไฟล์")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language);
        KVLocalizedHelper::shared().changeBundle(QString::fromLatin1(c.language));
        for (const double width : {320.0, 375.0, 414.0}) {
            // A new guide is built after each language change and for each width, so no text or
            // layout carries over from the previous round.
            KVNotSupportGuideView guide;
            guide.resize(int(width), int(guide.preferredHeight(width)));
            guide.show();
            guide.layoutIfNeeded();
            EXPECT_EQ(guide.appButton(0)->currentTitle(), c.first);
            EXPECT_EQ(guide.appButton(1)->currentTitle(), c.second);
            for (int tag : {0, 1}) {
                platform::Button *app = guide.appButton(tag);
                app->layoutIfNeeded();
                // The text's rectangle is relative to its label; adding the label's origin makes
                // it relative to the button, as the check below needs.
                const QRectF name = app->titleLabel()->textRect().translated(app->titleLabel()->frame().topLeft());
                // The bound scales with the button: at a width of 165 the name must start at 55 or
                // further right, the 1 allowing for rounding.
                EXPECT_GE(name.left(), app->width() * 56 / 165 - 1) << "the name starts past the icon";
            }
            EXPECT_TRUE(testsupport::cutTexts(&guide).isEmpty()) << testsupport::cutTexts(&guide).join('\n').toStdString();
            testsupport::screenshot(&guide, QStringLiteral("file-guide-%1-%2").arg(c.language).arg(width));
        }
    }
    // The helper outlives this test, so Thai, the last language of the loop, must not stay set for
    // tests outside this fixture.
    KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
}

TEST_F(FileViewerBarsTest, TheGuideReportsItsAppsAndTheHeaderItsTexts)
{
    KVNotSupportGuideView guide;
    guide.resize(375, guide.preferredHeight(375));
    guide.show();
    guide.layoutIfNeeded();
    testsupport::tap(guide.appButton(1)); // no handler yet
    QList<qint64> tags;
    guide.setJumpAppsoreHandle([&](qint64 tag) { tags << tag; });
    // Tapping 1 before 0 shows that the tag comes from the button and not from the order of taps.
    testsupport::tap(guide.appButton(1));
    testsupport::tap(guide.appButton(0));
    EXPECT_EQ(tags, (QList<qint64>{1, 0}));
    EXPECT_TRUE(guide.tipLabel()->text().contains(QStringLiteral("点击下载")));
    EXPECT_EQ(guide.stepsLabel()->text(),
              QStringLiteral("操作步骤：\n成功下载软件后，点击当前页面左下角\"用其他应用打开\",选择下载好的软件即可预览。如下图："));
    EXPECT_FALSE(guide.guideImageView()->image().isNull());
    // The guide ends with its picture, 15 above its bottom.
    EXPECT_NEAR(guide.guideImageView()->frame().bottom(), guide.height() - 15, 1);

    KVFileInfoView header;
    QImage icon(60, 60, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    header.configIconName(icon, QStringLiteral("翻译服务价目表.pdf"), QStringLiteral("2.00KB"));
    // QImage compares by content, so this checks the picture's pixels and not that it is the same
    // object.
    EXPECT_EQ(header.fileTypeView()->image(), icon);
    EXPECT_EQ(header.nameLabel()->text(), QStringLiteral("翻译服务价目表.pdf"));
    EXPECT_EQ(header.sizeLabel()->text(), QStringLiteral("2.00KB"));
}
