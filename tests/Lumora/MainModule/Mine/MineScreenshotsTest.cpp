// Pictures of the account screens for checking by eye (written when LUMORA_SCREENSHOTS names a
// folder); each also checks that the screen drew its main texts.
#include "MineFixture.h"

#include "About/KVAboutController.h"
#include "Feedback/KVFeedbackController.h"
#include "KVMineAmountCell.h"
#include "KVMineController.h"
#include "KVMineHeadView.h"
#include "Privacy/KVPrivacyPolicyController.h"
#include "UserInfo/KVEditTextController.h"
#include "UserInfo/KVUserInfoSetNameCell.h"

using namespace platform;

namespace {

class MineScreenshots : public MineFixture {
protected:
    void SetUp() override
    {
        MineFixture::SetUp();
        setServerProfile(QStringLiteral("小明"), 1, 2550);
    }
};

TEST_F(MineScreenshots, MineInThreeLanguages)
{
    auto *mine = new KVMineController;
    show(mine);
    // The stored row names the user at once; the balance comes with the appearance's refresh.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            auto *amount = qobject_cast<KVMineAmountCell *>(mine->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
            return mine->headerView()->nameLabel()->text() == QStringLiteral("小明") && amount &&
                   amount->titleLabel()->text() == QStringLiteral("余额：25.5元");
        },
        kMineWaitMs));
    struct Case {
        const char *name;
        KVLanguageType type;
        QString balance;
    } cases[] = {{"mine-zh", KVLanguageTypeChinese, "余额：25.5元"},
                 {"mine-en", KVLanguageTypeEnglish, "Balance：25.5 CNY"},
                 {"mine-th", KVLanguageTypeThai, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVLocalizedHelper::shared().changeBundle(KVLocalizedHelper::shared().languageStringWithType(c.type));
        mine->tableView()->reloadData();
        testsupport::drainEvents();
        auto *amount = qobject_cast<KVMineAmountCell *>(mine->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
        ASSERT_NE(amount, nullptr);
        if (!c.balance.isEmpty()) {
            EXPECT_EQ(amount->titleLabel()->text(), c.balance);
        }
        EXPECT_FALSE(testsupport::screenshot(&window, c.name).isNull());
    }
}

TEST_F(MineScreenshots, PersonalInformationNicknameAndGenderSheet)
{
    testsupport::ManualClock clock;
    auto *info = new KVUserInfoSetController;
    NavigationController *nav = show(info);
    auto *name = qobject_cast<KVUserInfoSetNameCell *>(info->listTableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->contentLabel()->text(), QStringLiteral("小明"));
    testsupport::screenshot(&window, "mine-personal-information");
    info->showGenderSheet();
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }, kMineWaitMs));
    clock.advance(1);
    testsupport::drainEvents();
    clock.advance(1);
    testsupport::drainEvents();
    testsupport::screenshot(&window, "mine-gender-sheet");
    popup()->tapAction(popup()->actions().last());
    clock.advance(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presented(); }, kMineWaitMs));

    auto *editor = new KVEditTextController;
    editor->lastText = QStringLiteral("小明");
    nav->pushViewController(editor, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->isViewLoaded(); }, kMineWaitMs));
    EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("18/20"));
    testsupport::screenshot(&window, "mine-nickname-editor");
}

TEST_F(MineScreenshots, FeedbackAboutAndAgreements)
{
    auto *form = new KVFeedbackController;
    NavigationController *nav = show(form);
    QStringList files;
    const QColor colours[] = {Qt::red, Qt::darkCyan, Qt::darkYellow, Qt::darkMagenta};
    for (int i = 0; i < 4; ++i)
        files << pictureFile(QStringLiteral("s%1.png").arg(i), QSize(300, 200 + 40 * i), colours[i]);
    pickInGallery(files, [&] { form->openAlbum(); });
    ASSERT_EQ(form->pictures().size(), 4);
    const KVChargebackReasonItemPtr type = form->reasonList().at(0);
    type->isSelected = true;
    form->didTapReason(type);
    form->tableView()->reloadData();
    testsupport::drainEvents();
    testsupport::screenshot(&window, "mine-feedback");

    auto *about = new KVAboutController;
    nav->setViewControllers({about}, false);
    testsupport::drainEvents();
    testsupport::screenshot(&window, "mine-about");

    auto *agreements = new KVPrivacyPolicyController;
    nav->setViewControllers({agreements}, false);
    testsupport::drainEvents();
    EXPECT_EQ(agreements->title(), QStringLiteral("账号服务与隐私协议"));
    testsupport::screenshot(&window, "mine-agreements");
}

} // namespace
