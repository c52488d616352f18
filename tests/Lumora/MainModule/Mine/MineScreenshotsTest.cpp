// Pictures of the account screens for checking by eye (written when LUMORA_SCREENSHOTS names a
// folder); each also checks that the screen drew its main texts.
#include "KVApp.h"
#include "MineFixture.h"
#include "KVAppComposition.h"

#include "About/KVAboutController.h"
#include "Feedback/KVFeedbackController.h"
#include "KVMineAmountCell.h"
#include "KVMineController.h"
#include "KVMineHeadView.h"
#include "Privacy/KVPrivacyPolicyController.h"
#include "UserInfo/KVEditTextController.h"
#include "UserInfo/KVUserInfoSetNameCell.h"

#include <platform/ui/NavigationBar.h>
#include <platform/ui/Label.h>

#include <QFontMetricsF>

using namespace platform;

namespace {

// Stores one known profile on the server before any screen exists; each test then builds its own
// screens and drives them to the state worth a picture.
class MineScreenshots : public MineFixture {
protected:
    void SetUp() override
    {
        MineFixture::SetUp();
        // 2550 cents are the 25.5 that each language's balance text must show.
        setServerProfile(QStringLiteral("小明"), 1, 2550);
    }
};

TEST_F(MineScreenshots, MineInThreeLanguages)
{
    auto *mine = new KVMineController(KVAppComposition::screenLinks(), KVApp::shared().chargeLinks());
    show(mine);
    // The stored row names the user at once; the balance comes with the appearance's refresh.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            // The cell is looked up again at each poll, as the refresh may redraw the table
            // between two of them.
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
                 {"mine-en", KVLanguageTypeEnglish, "Balance: 25.5 CNY"},
                 {"mine-th", KVLanguageTypeThai, "ยอดคงเหลือ: 25.5 หยวน"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Switches the strings through the bundle and reloads the table by hand, so the texts
        // checked here come from cells configured after the switch.
        KVLocalizedHelper::shared().changeBundle(KVLocalizedHelper::shared().languageStringWithType(c.type));
        mine->tableView()->reloadData();
        testsupport::drainEvents();
        // Taken after the reload, since the cell from the pass before may no longer stand for this
        // row.
        auto *amount = qobject_cast<KVMineAmountCell *>(mine->tableView()->cellForRowAtIndexPath(IndexPath{0, 0}));
        ASSERT_NE(amount, nullptr);
        EXPECT_EQ(amount->titleLabel()->text(), c.balance);
        EXPECT_FALSE(testsupport::screenshot(&window, c.name).isNull());
    }
}

TEST_F(MineScreenshots, PersonalInformationNicknameAndGenderSheet)
{
    // Created before the screens, so that the test moves time itself and the pictures are taken at
    // chosen moments.
    testsupport::ManualClock clock;
    auto *info = new KVUserInfoSetController(KVAppComposition::screenLinks());
    NavigationController *nav = showPushed(info);
    auto *name = qobject_cast<KVUserInfoSetNameCell *>(info->listTableView()->cellForRowAtIndexPath(IndexPath{0, 1}));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->contentLabel()->text(), QStringLiteral("小明"));
    testsupport::screenshot(&window, "mine-personal-information");
    info->showGenderSheet();
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup() != nullptr; }, kMineWaitMs));
    // Two steps with a drain after each: whatever the first drain starts gets a step of its own
    // before the picture is taken.
    clock.advance(1);
    testsupport::drainEvents();
    clock.advance(1);
    testsupport::drainEvents();
    testsupport::screenshot(&window, "mine-gender-sheet");
    popup()->tapAction(popup()->actions().last());
    // Time moves only through the clock, so it is stepped once before waiting for the sheet to go.
    clock.advance(1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !presented(); }, kMineWaitMs));

    auto *editor = new KVEditTextController(KVApp::shared().screenLinks());
    // Set before the push, so the text is there when the editor's view loads and its counter is
    // first drawn.
    editor->lastText = QStringLiteral("小明");
    nav->pushViewController(editor, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return editor->isViewLoaded(); }, kMineWaitMs));
    // The counter gives what is left, not what is used: the two characters of the nickname leave
    // 18 of 20.
    EXPECT_EQ(editor->countLabel()->text(), QStringLiteral("18/20"));
    testsupport::screenshot(&window, "mine-nickname-editor");
}

TEST_F(MineScreenshots, FeedbackAboutAndAgreements)
{
    auto *form = new KVFeedbackController(KVAppComposition::screenLinks());
    NavigationController *nav = showPushed(form);
    QStringList files;
    const QColor colours[] = {Qt::red, Qt::darkCyan, Qt::darkYellow, Qt::darkMagenta};
    // Four files in different colours and heights (200, 240, 280 and 320), so the pictures can be
    // told apart in the form.
    for (int i = 0; i < 4; ++i)
        files << pictureFile(QStringLiteral("s%1.png").arg(i), QSize(300, 200 + 40 * i), colours[i]);
    // The answer, the gallery's maximum, is not needed here; the count of pictures in the form
    // shows that all four were taken over.
    pickInGallery(files, [&] { form->openAlbum(); });
    ASSERT_EQ(form->pictures().size(), 4);
    const KVChargebackReasonItemPtr type = form->reasonList().at(0);
    // The item is marked before the form is told of the tap, and the reload then draws the choice.
    type->isSelected = true;
    form->didTapReason(type);
    form->tableView()->reloadData();
    testsupport::drainEvents();
    testsupport::screenshot(&window, "mine-feedback");

    auto *about = new KVAboutController(KVAppComposition::screenLinks());
    // Replaces the whole stack, so this screen is the root and the form is no longer under it.
    nav->setViewControllers({about}, false);
    testsupport::drainEvents();
    testsupport::screenshot(&window, "mine-about");

    auto *agreements = new KVPrivacyPolicyController(KVAppComposition::screenLinks());
    nav->setViewControllers({agreements}, false);
    testsupport::drainEvents();
    EXPECT_EQ(agreements->title(), QStringLiteral("账号服务与隐私协议"));
    testsupport::screenshot(&window, "mine-agreements");
}

// Whether a label shows all of its text: on one line within its width (or in its smaller font),
// or wrapped within its height.
bool showsWholeText(platform::Label *label)
{
    // A label that shrinks its font may draw its text at half the size.
    const double shrink = label->adjustsFontSizeToFitWidth() ? 0.5 : 1.0;
    // With a label 100 wide, a text of 180 passes if the font may shrink (90 against 100.5) and
    // fails if it may not. The extra half pixel allows for rounding.
    if (label->numberOfLines() == 1)
        return QFontMetricsF(label->font()).horizontalAdvance(label->text()) * shrink <= label->width() + 0.5;
    // Wrapped: as many lines as the text needs, each line within the width.
    return label->heightForWidth(int(label->width())) <= label->height() + 1;
}

TEST_F(MineScreenshots, FeedbackGalleryAndAgreementsInThreeLanguages)
{
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << pictureFile(QStringLiteral("g%1.png").arg(i), QSize(300, 240), i ? Qt::darkCyan : Qt::darkYellow);
    struct Case {
        const char *suffix;
        KVLanguageType type;
        QString gallery; // the gallery's title
    };
    const Case cases[] = {{"zh", KVLanguageTypeChinese, QStringLiteral("所有照片")},
                          {"en", KVLanguageTypeEnglish, QStringLiteral("All Photos")},
                          {"th", KVLanguageTypeThai, QStringLiteral("รูปภาพทั้งหมด")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suffix);
        // Set before the screens are made, so that they build their texts in this language from
        // the start.
        KVLocalizedHelper::shared().setCurrentLanguageType(c.type, {});
        auto *form = new KVFeedbackController(KVAppComposition::screenLinks());
        // Each pass gets a new navigation controller as the window's root, so no screen of the
        // language before is left in the stack.
        NavigationController *nav = showPushed(form);
        testsupport::drainEvents();
        // Every feedback type shows its whole name.
        for (platform::Label *label : form->view()->findChildren<platform::Label *>()) {
            // Hidden and empty labels are passed over: they show no text that could be cut off.
            if (label->isVisible() && !label->text().isEmpty()) {
                EXPECT_TRUE(showsWholeText(label)) << qPrintable(label->text()) << " " << label->width() << "x" << label->height();
            }
        }
        testsupport::screenshot(&window, QStringLiteral("new-user-feedback-%1").arg(QLatin1String(c.suffix)));

        // The gallery, in the language the app shows.
        const QString library = KVPhotoPickerHelper::photoLibraryFolder();
        // Emptied on each pass because QFile::copy does not overwrite: the files of the pass
        // before would make it fail.
        QDir(library).removeRecursively();
        QDir().mkpath(library);
        for (const QString &f : files)
            QFile::copy(f, library + "/" + QFileInfo(f).fileName());
        form->openAlbum();
        KVPhotoPickerPicListVC *list = nullptr;
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                auto *picker = qobject_cast<platform::NavigationController *>(presented());
                // Assigned anew at each poll, so after the wait it points to the list that met the
                // condition.
                list = picker ? qobject_cast<KVPhotoPickerPicListVC *>(picker->topViewController()) : nullptr;
                return list && list->isViewLoaded() && list->isLoaded();
            },
            kMineWaitMs));
        testsupport::drainEvents();
        EXPECT_EQ(list->title(), c.gallery);
        testsupport::screenshot(&window, QStringLiteral("new-user-gallery-%1").arg(QLatin1String(c.suffix)));
        list->cancel();
        // The gallery has to be gone before the next screen is pushed and its picture taken.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !presented(); }, kMineWaitMs));

        auto *agreements = new KVPrivacyPolicyController(KVAppComposition::screenLinks());
        // Pushed over the form and not set as root, so that the bar has a back item to measure the
        // title against.
        nav->pushViewController(agreements, false);
        testsupport::drainEvents();
        // The title keeps to the middle of the bar, clear of the back button, and shows whole.
        platform::Label *title = nav->navigationBar()->titleLabel();
        EXPECT_TRUE(showsWholeText(title)) << qPrintable(title->text());
        // The tolerance of one pixel takes up the rounding of an integer centre: a bar 375 wide
        // has its middle at 187.5.
        EXPECT_NEAR(title->geometry().center().x(), nav->navigationBar()->width() / 2.0, 1.0);
        // The app's back item stands at the left.
        ASSERT_FALSE(nav->navigationBar()->leftItemViews().isEmpty());
        // The last view on the left is the one nearest the title, so the title must begin beyond
        // its right edge.
        EXPECT_GT(title->geometry().left(), nav->navigationBar()->leftItemViews().last()->geometry().right());
        testsupport::screenshot(&window, QStringLiteral("new-user-agreements-%1").arg(QLatin1String(c.suffix)));
        nav->popViewControllerAnimated(false);
        testsupport::drainEvents();
    }
}

} // namespace
