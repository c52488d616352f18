// The emoji panel: its face and sticker pages on the collection view, the tab bar, and what it
// reports, at the narrow and the common phone width.
#include "EmojiPanelTestSupport.h"

#include "KVLocalizedHelper.h"
#include "QNEmojiDataManager.h"
#include "QNFaceList.h"

#include <TestSupport.h>
#include <platform/Bundle.h>
#include <platform/Device.h>
#include <platform/ui/AnimatedImage.h>
#include <platform/ui/AnimatedImageView.h>
#include <platform/ui/Label.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using platform::IndexPath;
using emojitest::shownItems;

namespace {

// Every method of the panel's delegate, in the order called.
struct Keys : QNEmojiMenuViewDelegate {
    // Holds one string per call, so comparing the whole list checks the order of the calls and
    // also that no other delegate method was called.
    QStringList events;
    QList<QNEmojiPtr> chosen;
    void emojiKeyboardDidTouchEmojiItem(QNEmojiMenuView *, const QNEmojiPtr &, const QRectF &) override { events << "touch"; }
    void emojiKeyboardCancelTouchEmojiItem(QNEmojiMenuView *) override { events << "cancel"; }
    // Keeps the pointer as well as the name. Two entries can carry the same name, so a test that
    // wants the very object the page was given compares chosen, not events.
    void emojiKeyboardDidSelectedEmojiItem(QNEmojiMenuView *, const QNEmojiPtr &emoji) override
    {
        events << "emoji:" + emoji->emojiName;
        chosen << emoji;
    }
    void emojiKeyboardDidClickDeleteBtn() override { events << "delete"; }
    void emojiKeyboardSendButtonDown() override { events << "send"; }
    void emojiKeyboardEmojiEditButtonDown() override { events << "edit"; }
    void emojiKeyboardMyEmojiEditButtonDown() override { events << "my edit"; }
    void emojiKeyboardSelectedEmojiGroupType(QNEmojiMenuView *, qint64) override { events << "group type"; }
};

// Makes a fresh object on each call, so two entries with the same name are equal by name and
// different by pointer.
QNEmojiPtr entry(const QString &name, QNEmojiType type = QNEmojiTypeFace, const QString &path = {})
{
    auto e = std::make_shared<QNEmoji>();
    e->emojiName = name;
    e->type = type;
    e->setEmojiPath(path);
    return e;
}

// The bundle's faces by name (brackets off), as the data manager makes them.
QNEmojiList bundleFaces()
{
    QNEmojiList out;
    // Drops the first and last character of each listed name: for a five-character "[abc]", mid(1,
    // 3) leaves "abc".
    for (const QString &listed : QNFaceList::shared().faceNames())
        out << entry(listed.mid(1, listed.size() - 2));
    return out;
}

// The three lists become sections 0, 1 and 2 of the face page. An argument of {} makes a list that
// is present but empty; a missing list can't be passed here, so a test that needs one assigns
// std::nullopt to the group's field afterwards.
QNEmojiGroupPtr faceGroup(const QNEmojiList &recent, const QNEmojiList &faces, const QNEmojiList &chars)
{
    auto g = std::make_shared<QNEmojiGroup>();
    g->type = 0;
    g->groupID = "0";
    g->groupIcon = g->groupIconHigh = "icon_chat_input_emoji_bar_face";
    g->recentData = recent;
    g->data = faces;
    g->emojiData = chars;
    return g;
}

// The type doubles as the group ID, so two groups of the same type would share an ID. The items
// get the same emoji type whatever the group's type is, which means differences between pages come
// from the group alone.
QNEmojiGroupPtr stickerGroup(qint64 type, int count)
{
    auto g = std::make_shared<QNEmojiGroup>();
    g->type = type;
    g->groupID = QString::number(type);
    g->groupIcon = g->groupIconHigh = "icon_chat_input_emoji_bar_fun";
    QNEmojiList items;
    for (int i = 0; i < count; ++i) {
        auto e = entry(QStringLiteral("s%1").arg(i), QNEmojiType(3));
        // The picture address is on the local machine, so showing the cells asks nothing of an
        // outside host. The index keeps the addresses distinct.
        e->emojiURL = QStringLiteral("http://127.0.0.1:1/none%1.png").arg(i);
        items << e;
    }
    g->data = items;
    return g;
}

// Item i is named i + 1 and has its character in the path. The ten characters repeat while the
// names stay unique: item 1 is "2" with the second character, and item 11 is "12" with that same
// character.
QNEmojiList characters(int n)
{
    static const QStringList kChars{"😀", "😂", "🎉", "👍", "❤️", "🙏", "😎", "🤔", "😭", "🔥"};
    QNEmojiList out;
    for (int i = 0; i < n; ++i)
        out << entry(QString::number(i + 1), QNEmojiTypeImage, kChars.at(i % kChars.size()));
    return out;
}

// The panel at a screen width (the pages read the screen's width).
struct EmojiPanel : ::testing::TestWithParam<double> {
    testsupport::ManualClock clock;
    // The screen metrics belong to the shared device object, not to the panel, so the original
    // must be put back or later tests would be laid out at this test's width.
    platform::ScreenMetrics savedScreen;
    std::unique_ptr<QNEmojiMenuView> panel;
    // Declared after the panel and therefore destroyed before it. TearDown resets the panel
    // explicitly so that the panel is gone while its delegate still exists.
    Keys keys;
    double w = 0;
    void SetUp() override
    {
        // The section titles are compared with Chinese text, so the language is fixed before any
        // panel is built.
        KVLocalizedHelper::shared().changeBundle(QStringLiteral("zh-Hans"));
        savedScreen = platform::Device::current().screen();
        w = GetParam();
        // Only the width changes, and on a copy, so savedScreen stays as it was for TearDown. The
        // new screen has to be in place before the panel is made and laid out, because the pages
        // take their insets and spacing from it and not from the panel's frame.
        auto screen = savedScreen;
        screen.size.setWidth(w);
        platform::Device::current().setScreen(screen);
        panel = std::make_unique<QNEmojiMenuView>();
        panel->setDelegate(&keys);
        panel->setFrame(QRectF(0, 0, w, 240));
        panel->show();
    }
    void TearDown() override
    {
        panel.reset();
        platform::Device::current().setScreen(savedScreen);
    }
    // The width is part of the name, as in emoji_face_page_top_320, so the two runs of one test
    // don't write to the same picture.
    QString shot(const QString &name) const { return QStringLiteral("emoji_%1_%2").arg(name).arg(int(w)); }
};

// 320 is the last width without insets or spacing, since the expectations branch on w > 320, and
// 375 takes the other branch. The cast to int matters for the test names: a double would print as
// 320.000000, and GoogleTest doesn't accept a period in a parameter name.
INSTANTIATE_TEST_SUITE_P(Widths, EmojiPanel, ::testing::Values(320.0, 375.0),
                         [](const auto &info) { return std::to_string(int(info.param)); });

TEST_P(EmojiPanel, TheFacePageShowsThreeSectionsInSevenColumnsWithHeadersAndOneFooter)
{
    const QNEmojiList faces = bundleFaces();
    // Fourteen faces fill two rows of seven, which the checks on item 7, the first of the second
    // row, rely on.
    ASSERT_GE(faces.size(), 14);
    // The recent faces are given out of order, 3 before 0, so section 0 can only match if the page
    // keeps the order of the recent list.
    const QNEmojiGroupPtr group = faceGroup({faces.at(3), faces.at(0)}, faces, characters(30));
    panel->setEmojiGroupData({group});
    QNEmojiScrollFaceCell *page = emojitest::facePage(panel.get());
    ASSERT_TRUE(page);
    // The page gets the panel's 240 points less the 37 of the tab bar, which leaves 203.
    EXPECT_EQ(page->frame(), QRectF(0, 0, w, 203));
    platform::CollectionView *grid = page->collectionView();
    EXPECT_EQ(grid->frame(), QRectF(0, 0, w, 203));
    ASSERT_EQ(grid->numberOfSections(), 3);
    EXPECT_EQ(grid->numberOfItemsInSection(0), 2);
    EXPECT_EQ(grid->numberOfItemsInSection(1), faces.size());
    EXPECT_EQ(grid->numberOfItemsInSection(2), 30);

    // Insets of 9 and a spacing of (W - 333) / 7 - 1 beyond 320 points; none at 320.
    const double inset = w > 320 ? 9 : 0;
    // 333 is seven items of 45 plus two insets of 9. At 375 points the remaining 42 give 42 / 7 -
    // 1 = 5 between items. At 320 the seven items take 315, and the 5 points left over can't hold
    // an eighth.
    const double spacing = w > 320 ? (w - 333) / 7 - 1 : 0;
    const QRectF first = grid->frameForItemAtIndexPath({1, 0});
    EXPECT_DOUBLE_EQ(first.left(), inset);
    EXPECT_EQ(first.size(), QSizeF(45, 45));
    EXPECT_DOUBLE_EQ(grid->frameForItemAtIndexPath({1, 1}).left() - first.right(), spacing);
    EXPECT_DOUBLE_EQ(grid->frameForItemAtIndexPath({1, 6}).top(), first.top()) << "seven to a row";
    EXPECT_DOUBLE_EQ(grid->frameForItemAtIndexPath({1, 7}).top(), first.bottom()) << "rows touch";
    EXPECT_DOUBLE_EQ(grid->frameForItemAtIndexPath({1, 7}).left(), inset);

    // A header over every section, the footer under the last only.
    const QString header = platform::CollectionView::kSectionHeader;
    const QString footer = platform::CollectionView::kSectionFooter;
    EXPECT_EQ(grid->frameForSupplementaryElementOfKind(header, 0), QRectF(0, 0, w, 26));
    EXPECT_DOUBLE_EQ(grid->frameForItemAtIndexPath({0, 0}).top(), 26);
    // Two recent faces need a single row, so section 1 starts after one header of 26 and one row
    // of 45, at 71.
    EXPECT_DOUBLE_EQ(grid->frameForSupplementaryElementOfKind(header, 1).top(), 26 + 45);
    for (qint64 s : {0, 1}) {
        EXPECT_TRUE(grid->frameForSupplementaryElementOfKind(footer, s).isEmpty()) << s;
    }
    // Item 29 is the last of the 30 characters. It stands in the fifth row, which is only partly
    // filled, so its bottom edge is where the items end and the footer begins.
    const QRectF lastItem = grid->frameForItemAtIndexPath({2, 29});
    EXPECT_EQ(grid->frameForSupplementaryElementOfKind(footer, 2), QRectF(0, lastItem.bottom(), w, 44));
    EXPECT_DOUBLE_EQ(grid->contentSize().height(), lastItem.bottom() + 44);
    auto *head = qobject_cast<QNEmojiFaceHeadView *>(grid->supplementaryViewForElementKind(header, 0));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->titleLabel()->text(), "常用表情");
    EXPECT_EQ(head->titleLabel()->frame(), QRectF(16, 0, w - 16, 26));
    EXPECT_EQ(qobject_cast<QNEmojiFaceHeadView *>(grid->supplementaryViewForElementKind(header, 1))->titleS(), "全部表情");

    // Faces show their pictures, the recent ones first; the delete key sits over the corner.
    const auto shown = shownItems(grid);
    // Nine cells are the two recent faces and the first full row of all faces. The list runs in
    // section order, so index 2 is the first item of section 1, and faces.at(0) appears both there
    // and at index 1.
    ASSERT_GE(shown.size(), 9);
    EXPECT_EQ(shown.at(0)->emojiItem(), faces.at(3));
    EXPECT_EQ(shown.at(2)->emojiItem(), faces.at(0));
    auto *faceCell = qobject_cast<QNEmojiFaceItemCell *>(shown.at(2));
    ASSERT_TRUE(faceCell);
    EXPECT_TRUE(faceCell->imageView()->isVisibleTo(faceCell));
    // A visible image view could still be blank, so this checks that a picture was really loaded
    // for the face.
    EXPECT_FALSE(faceCell->imageView()->currentFrame().isNull());
    EXPECT_FALSE(faceCell->emojiLabel()->isVisibleTo(faceCell));
    // A 36-point picture in a 45-point cell leaves 4.5 on each side, which goes to 5. The label
    // further down sits one point higher: 3.5, which goes to 4.
    EXPECT_EQ(faceCell->imageView()->frame(), QRectF(5, 5, 36, 36)); // centred, on whole points
    // The key ends 10 points from the right and bottom edges of the page: w - 68 + 58 is w - 10,
    // and 163 + 30 is 193 of 203.
    EXPECT_EQ(page->deleteButton()->frame(), QRectF(w - 68, 203 - 40, 58, 30));
    EXPECT_TRUE(page->deleteButton()->isVisibleTo(page));
    testsupport::screenshot(panel.get(), shot("face_page_top"));

    // Scrolled to the characters: drawn as text, never a picture.
    grid->setContentOffset(QPointF(0, grid->frameForSupplementaryElementOfKind(header, 2).top()));
    auto *third = qobject_cast<QNEmojiFaceHeadView *>(grid->supplementaryViewForElementKind(header, 2));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->titleS(), "emoji表情");
    auto *charCell = qobject_cast<QNEmojiFaceItemCell *>(grid->cellForItemAtIndexPath({2, 1}));
    ASSERT_TRUE(charCell);
    EXPECT_EQ(charCell->emojiLabel()->text(), "😂");
    EXPECT_TRUE(charCell->emojiLabel()->isVisibleTo(charCell));
    EXPECT_FALSE(charCell->imageView()->isVisibleTo(charCell));
    EXPECT_EQ(charCell->emojiLabel()->frame(), QRectF(5, 4, 36, 36)); // a point above the centre
    testsupport::screenshot(panel.get(), shot("face_page_characters"));
}

// The chat screen's order: the groups come while the panel has not been shown yet.
TEST_P(EmojiPanel, GroupsGivenBeforeTheFirstShowAreShownAtThePanelsSize)
{
    const QNEmojiList faces = bundleFaces();
    ASSERT_GE(faces.size(), 14);
    // The fixture's panel was already shown in SetUp, so this order of calls needs a panel of its
    // own.
    QNEmojiMenuView later;
    later.setFrame(QRectF(0, 0, w, 240));
    later.setEmojiGroupData({faceGroup({faces.at(2)}, faces, characters(20))});
    later.show();
    QNEmojiScrollFaceCell *page = emojitest::facePage(&later);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->frame(), QRectF(0, 0, w, 203));
    platform::CollectionView *grid = page->collectionView();
    EXPECT_EQ(grid->frame(), QRectF(0, 0, w, 203));
    // Every item on screen has its cell in its place showing its face; none off screen has one.
    const QList<QNEmojiList> lists{{faces.at(2)}, faces, characters(20)};
    int onScreen = 0;
    for (qint64 s = 0; s < grid->numberOfSections(); ++s) {
        for (qint64 r = 0; r < grid->numberOfItemsInSection(s); ++r) {
            SCOPED_TRACE(QStringLiteral("%1.%2").arg(s).arg(r).toStdString());
            const QRectF at = grid->frameForItemAtIndexPath({s, r});
            auto *cell = qobject_cast<QNEmojiFaceItemCell *>(grid->cellForItemAtIndexPath({s, r}));
            // An item outside the visible part must have no cell at all. This catches cells left
            // over from a layout at another size.
            if (!at.intersects(grid->visibleContentRect())) {
                EXPECT_FALSE(cell);
                continue;
            }
            ++onScreen;
            ASSERT_TRUE(cell);
            EXPECT_EQ(grid->contentGeometry(cell), at);
            EXPECT_EQ(cell->emojiItem()->emojiName, lists.at(s).at(r)->emojiName);
            // This holds for every cell on screen because the characters start below the page. Two
            // rows of faces end at 26 + 45 + 26 + 90 = 187, and the third header takes the first
            // character row to 213 or lower, past the page's 203.
            EXPECT_TRUE(cell->imageView()->isVisibleTo(cell));
            EXPECT_EQ(cell->imageView()->frame(), QRectF(5, 5, 36, 36));
        }
    }
    // Keeps the loop from passing with nothing on screen. The one recent face and the first two
    // rows of all faces end at 187 points, so at least 15 cells must have been checked.
    EXPECT_GE(onScreen, 1 + 14);
    // The tab strip beside the send key, its one tab selected.
    platform::CollectionView *tabs = later.emojiMenuBottomBar()->collectionView();
    EXPECT_EQ(tabs->frame(), QRectF(0, 4, w - 68, 30));
    auto *tab = qobject_cast<QNEmojiGroupCell *>(tabs->cellForItemAtIndexPath({0, 0}));
    ASSERT_TRUE(tab);
    EXPECT_TRUE(tab->isSelected());
    // The panel hands out the face page's own button, not a second one.
    EXPECT_EQ(later.deleteButton(), page->deleteButton());
}

TEST_P(EmojiPanel, AFacePageShowsWhatItsGroupHasUpToTheFirstMissingList)
{
    struct Case {
        const char *name;
        // A list that is empty and a list that is missing lead to different pages. An empty one
        // still counts as a section, while a missing one ends the page there: without the recent
        // list there are no sections, even though faces and characters are set.
        std::optional<QNEmojiList> recent, faces, chars;
        QList<qint64> counts;
    };
    const QNEmojiList faces = bundleFaces().mid(0, 9);
    const Case cases[] = {
        {"empty recent list: its header stands alone", QNEmojiList{}, faces, characters(3), {0, 9, 3}},
        {"no recent list: nothing at all", std::nullopt, faces, characters(3), {}},
        {"no characters: two sections", QNEmojiList{faces.at(0)}, faces, std::nullopt, {1, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The group is built with empty lists and then overwritten, because faceGroup takes plain
        // lists and has no way to leave one out.
        auto g = faceGroup({}, {}, {});
        g->recentData = c.recent;
        g->data = c.faces;
        g->emojiData = c.chars;
        panel->setEmojiGroupData({g});
        QNEmojiScrollFaceCell *page = emojitest::facePage(panel.get());
        ASSERT_TRUE(page);
        page->collectionView()->layoutIfNeeded();
        QList<qint64> counts;
        for (qint64 s = 0; s < page->collectionView()->numberOfSections(); ++s)
            counts << page->collectionView()->numberOfItemsInSection(s);
        EXPECT_EQ(counts, c.counts);
        // A page without sections has no header to ask for, and the footer's section would come
        // out as -1. Otherwise the footer belongs to the last section present: 2 with characters,
        // 1 without.
        if (!c.counts.isEmpty()) {
            EXPECT_FALSE(page->collectionView()->frameForSupplementaryElementOfKind(platform::CollectionView::kSectionHeader, 0).isEmpty());
            EXPECT_FALSE(page->collectionView()
                             ->frameForSupplementaryElementOfKind(platform::CollectionView::kSectionFooter, c.counts.size() - 1)
                             .isEmpty());
        }
    }
}

TEST_P(EmojiPanel, TapsOnFacesTheDeleteKeyAndTheSendKeyReachTheDelegateAndNothingElse)
{
    const QNEmojiList faces = bundleFaces();
    const QNEmojiList chars = characters(5);
    panel->setEmojiGroupData({faceGroup({faces.at(1)}, faces, chars)});
    QNEmojiScrollFaceCell *page = emojitest::facePage(panel.get());
    ASSERT_TRUE(page);
    auto shown = shownItems(page->collectionView());
    ASSERT_GE(shown.size(), 3);
    // With one recent face, index 0 is that face and index 2 is the second of all faces. Both are
    // faces.at(1), so the same name is expected twice, from two different sections.
    testsupport::tap(shown.at(0));
    testsupport::tap(shown.at(2));
    testsupport::tap(panel->deleteButton());
    testsupport::tap(panel->sendButton());
    // Scrolls to 26 points above the first character, the height of its header, so that the row of
    // five characters has cells to tap.
    page->collectionView()->setContentOffset(QPointF(0, page->collectionView()->frameForItemAtIndexPath({2, 0}).top() - 26));
    ASSERT_TRUE(page->collectionView()->cellForItemAtIndexPath({2, 4}));
    testsupport::tap(page->collectionView()->cellForItemAtIndexPath({2, 4}));
    // The complete list is compared, so a plain tap must not report a touch or a cancel either.
    // The last name is "5" because characters are named from 1 and item 4 was tapped.
    EXPECT_EQ(keys.events, (QStringList{"emoji:" + faces.at(1)->emojiName, "emoji:" + faces.at(1)->emojiName, "delete", "send", "emoji:5"}));
    // The page's own objects.
    ASSERT_EQ(keys.chosen.size(), 3);
    EXPECT_EQ(keys.chosen.at(0), faces.at(1));
    EXPECT_EQ(keys.chosen.at(1), faces.at(1));
    EXPECT_EQ(keys.chosen.at(2), chars.at(4));
    EXPECT_EQ(panel->sendButton()->frame(), QRectF(w - 68, 4, 58, 30));
    EXPECT_EQ(panel->emojiMenuBottomBar()->frame(), QRectF(0, 203, w, 37));
}

TEST_P(EmojiPanel, TheDeleteKeyFollowsTheInputOnceAFacePageWasShownAndNotBefore)
{
    // With no word yet, a new page starts with its key.
    auto fresh = std::make_unique<QNEmojiMenuView>();
    fresh->setFrame(QRectF(0, 0, w, 240));
    fresh->setEmojiGroupData({faceGroup({}, bundleFaces(), {})});
    QNEmojiScrollFaceCell *freshPage = emojitest::facePage(fresh.get());
    ASSERT_TRUE(freshPage);
    EXPECT_TRUE(freshPage->deleteButton()->isVisibleTo(freshPage)) << "a new page starts with its key";

    // A word given before any face page exists has no effect: the page made later starts with
    // its key, until it is told again.
    panel->configEmojiDeleteBtnShow(false);
    // The panel has no delete key of its own. It returns null until a face page exists, so callers
    // have to allow for that.
    EXPECT_FALSE(panel->deleteButton());
    panel->setEmojiGroupData({faceGroup({}, bundleFaces(), {})});
    QNEmojiScrollFaceCell *page = emojitest::facePage(panel.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(panel->emojiCell(), page);
    EXPECT_TRUE(page->deleteButton()->isVisibleTo(page)) << "the word given before the page counts for nothing";
    // Starts with true on a key that is already visible, which must leave it alone, then checks
    // that hiding can be undone.
    for (bool show : {true, false, true}) {
        panel->configEmojiDeleteBtnShow(show);
        EXPECT_EQ(page->deleteButton()->isVisibleTo(page), show);
    }
}

TEST_P(EmojiPanel, StickerPagesAreLaidOutByTheirGroupsType)
{
    struct Case {
        qint64 type;
        bool titled;
        QSizeF item;
        double line;
        platform::EdgeInsets inset;
    };
    const bool wide = w > 320;
    // Types 2 and 6 use titled cells, the others plain pictures, and type 7 differs from 3 and 4
    // only in its upper and lower insets. Only the titled pages change their insets with the
    // screen width.
    const Case cases[] = {
        {2, true, {80, 67}, 0, wide ? platform::EdgeInsets{0, 6, 10, 6} : platform::EdgeInsets{0, 0, 10, 0}},
        {6, true, {80, 67}, 0, wide ? platform::EdgeInsets{0, 6, 10, 6} : platform::EdgeInsets{0, 0, 10, 0}},
        {3, false, {68, 68}, 15, {20, 15, 20, 15}},
        {4, false, {68, 68}, 15, {20, 15, 20, 15}},
        {7, false, {68, 68}, 15, {10, 15, 10, 15}},
    };
    const double spacing = wide ? 5 : 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const QNEmojiGroupPtr stickers = stickerGroup(c.type, 12);
        panel->setEmojiGroupData({faceGroup({}, bundleFaces(), {}), stickers});
        // The tab bar has one section with an item per group, while the pages have one section per
        // group with a single item. The second group is therefore tab {0, 1} but page {1, 0}.
        panel->emojiMenuBottomBar()->setCurIndexPath({0, 1});
        panel->layoutIfNeeded();
        auto *page = qobject_cast<QNEmojiScrollImageCell *>(panel->collectionView()->cellForItemAtIndexPath({1, 0}));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->emojiGroup(), stickers);
        platform::CollectionView *grid = page->collectionView();
        grid->layoutIfNeeded();
        const QRectF a = grid->frameForItemAtIndexPath({0, 0});
        const QRectF b = grid->frameForItemAtIndexPath({0, 1});
        EXPECT_EQ(a, QRectF(QPointF(c.inset.left, c.inset.top), c.item));
        EXPECT_DOUBLE_EQ(b.left() - a.right(), spacing);
        // The first item of the second row: one line spacing under the first.
        qint64 perRow = 1;
        // Counts the items that share the first one's top edge. Four fit at both widths: at 375,
        // titled items take 6 + 4 * 80 + 3 * 5 + 6 = 347, and a fifth would need 85 more. Twelve
        // items therefore give a second row, and the loop stops at item 4.
        while (grid->frameForItemAtIndexPath({0, perRow}).top() == a.top())
            ++perRow;
        // For type 3 this is 20 + 68 + 15 = 103; for type 2 the rows touch, at 67.
        EXPECT_DOUBLE_EQ(grid->frameForItemAtIndexPath({0, perRow}).top(), a.bottom() + c.line);
        const auto shown = shownItems(grid);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(qobject_cast<QNEmojiImageTitleItemCell *>(shown.first()) != nullptr, c.titled);
        EXPECT_EQ(qobject_cast<QNEmojiImageItemCell *>(shown.first()) != nullptr, !c.titled);
        EXPECT_EQ(shown.first()->emojiItem(), stickers->data->first());
        if (c.type == 2 || c.type == 3)
            testsupport::screenshot(panel.get(), shot(QStringLiteral("sticker_page_type%1").arg(c.type)));
    }
}

TEST_P(EmojiPanel, ASwipeMovesTheTabSilentlyAndATabTapJumpsThePage)
{
    const QNEmojiGroupPtr faces = faceGroup({}, bundleFaces(), {});
    const QNEmojiGroupPtr fun = QNEmojiDataManager::sharedEmojiManager().defaultFunGroup();
    const QNEmojiGroupPtr collect = QNEmojiDataManager::configCollectEmojiGroup();
    panel->setEmojiGroupData({faces, fun, collect});
    panel->layoutIfNeeded();
    QNEmojiMenuBottomBar *bar = panel->emojiMenuBottomBar();
    EXPECT_EQ(bar->curIndexPath(), (IndexPath{0, 0}));
    EXPECT_EQ(panel->collectionView()->contentOffset(), QPointF(0, 0));
    bar->collectionView()->layoutIfNeeded();
    ASSERT_TRUE(bar->collectionView()->cellForItemAtIndexPath({0, 2}));
    // With several groups the tab strip ends at the last tab.
    EXPECT_TRUE(bar->collectionView()->frameForSupplementaryElementOfKind(platform::CollectionView::kSectionFooter, 0).isEmpty());
    testsupport::screenshot(panel.get(), shot("tab_bar_several"));

    // A tab tap: the page at once, without animation.
    testsupport::tap(bar->collectionView()->cellForItemAtIndexPath({0, 2}));
    EXPECT_EQ(bar->curIndexPath(), (IndexPath{0, 2}));
    // Pages are as wide as the panel, so the third one starts at 2 * w, or 750 at 375 points. The
    // offset is read straight after the tap with no clock advance, so an animated scroll would
    // fail here.
    EXPECT_EQ(panel->collectionView()->contentOffset(), QPointF(2 * w, 0));
    EXPECT_TRUE(bar->collectionView()->cellForItemAtIndexPath({0, 2})->isSelected());
    EXPECT_FALSE(bar->collectionView()->cellForItemAtIndexPath({0, 0})->isSelected());

    // A swipe back one page: the tab follows, and the chat hears nothing of it.
    testsupport::drag(panel->collectionView(), QPointF(60, 100), QPointF(w - 40, 100), 8, &clock);
    // The page settles on the manual clock, so time has to be moved on before the final offset and
    // tab can be read.
    clock.advance(2);
    testsupport::drainEvents();
    EXPECT_EQ(panel->collectionView()->contentOffset(), QPointF(w, 0));
    EXPECT_EQ(bar->curIndexPath(), (IndexPath{0, 1}));
    EXPECT_TRUE(bar->collectionView()->cellForItemAtIndexPath({0, 1})->isSelected());
    // The list has been empty since SetUp, so this covers the tab tap as well as the swipe:
    // neither calls any delegate method, the group type one included.
    EXPECT_TRUE(keys.events.isEmpty()) << keys.events.join(", ").toStdString();
    panel->reset();
    EXPECT_EQ(panel->collectionView()->contentOffset(), QPointF(0, 0));
}

// The bar alone, with a delegate that records what it is told.
struct BarLog : QNEmojiMenuBottomBarDelegate {
    QStringList events;
    void emojiMenuBottomBarDidSelectedGroup(QNEmojiMenuBottomBar *bar, const QNEmojiGroupPtr &group, qint64 index) override
    {
        // Records whether the group passed is the very object the bar holds at that index. value()
        // gives null for an index out of range, where at() would assert.
        events << QStringLiteral("group %1 %2").arg(index).arg(group == bar->emojiGroupData().value(index) ? "same" : "other");
    }
    void emojiMenuBottomBarSendButtonDown(QNEmojiMenuBottomBar *) override { events << "send"; }
};

TEST_P(EmojiPanel, TheBarSelectsTheFirstTabOnceAndIgnoresAnEqualArray)
{
    QNEmojiMenuBottomBar bar;
    BarLog log;
    bar.setDelegate(&log);
    bar.setFrame(QRectF(0, 0, w, 37));
    bar.show();
    // With no groups there is no selected tab, so the index path stays unset and the delegate
    // isn't called. The first array with a group in it then selects tab 0 and reports it.
    bar.setEmojiGroupData({});
    EXPECT_FALSE(bar.curIndexPath());
    const QNEmojiGroupPtr a = faceGroup({}, {}, {});
    const QNEmojiGroupPtr b = stickerGroup(3, 1);
    bar.setEmojiGroupData({a});
    bar.layoutIfNeeded();
    EXPECT_EQ(log.events, (QStringList{"group 0 same"}));
    EXPECT_EQ(bar.collectionView()->frame(), QRectF(0, 4, w - 68, 30));
    // One group: the strip ends in a 90-point footer; tabs 45 by 30, 5 apart.
    EXPECT_EQ(bar.collectionView()->frameForSupplementaryElementOfKind(platform::CollectionView::kSectionFooter, 0),
              QRectF(45, 0, 90, 30));
    EXPECT_EQ(bar.collectionView()->contentInset(), (platform::EdgeInsets{0, 10, 0, 10}));
    testsupport::screenshot(&bar, shot("tab_bar_one"));

    // An equal array (another list of the same groups) changes nothing.
    bar.setEmojiGroupData(QNEmojiGroupList{a});
    // The array now differs, so the bar reloads, but tab 0 still exists and stays selected. The
    // delegate is not told again, hence still one event.
    bar.setEmojiGroupData({a, b});
    bar.layoutIfNeeded();
    EXPECT_EQ(log.events.size(), 1);
    EXPECT_EQ(bar.collectionView()->frameForItemAtIndexPath({0, 1}), QRectF(50, 0, 45, 30));
    EXPECT_TRUE(bar.collectionView()->cellForItemAtIndexPath({0, 0})->isSelected()) << "kept across the reload";

    // A tab tap tells the delegate; the selected tab again does not.
    testsupport::tap(bar.collectionView()->cellForItemAtIndexPath({0, 1}));
    testsupport::tap(bar.collectionView()->cellForItemAtIndexPath({0, 1}));
    EXPECT_EQ(log.events, (QStringList{"group 0 same", "group 1 same"}));
    // Silent selection; an index out of range is ignored.
    bar.scrollToIndex(0);
    // Two tabs make 0 and 1 valid, so 2 is the first index past the end.
    bar.scrollToIndex(2);
    bar.scrollToIndex(-1);
    EXPECT_EQ(bar.curIndexPath(), (IndexPath{0, 0}));
    EXPECT_EQ(log.events.size(), 2);
    // A remembered tab beyond a shorter array falls back to the first, the delegate told.
    bar.scrollToIndex(1);
    // Tab 1 was selected and only one group is left. The last event before this was "group 1
    // same", so finding "group 0 same" proves a new call, this time with group b at index 0.
    bar.setEmojiGroupData({b});
    EXPECT_EQ(bar.curIndexPath(), (IndexPath{0, 0}));
    EXPECT_EQ(log.events.last(), "group 0 same");
    testsupport::tap(bar.sendButton());
    EXPECT_EQ(log.events.last(), "send");
    // The log is declared after the bar and destroyed before it, so the bar must let go of it
    // first.
    bar.setDelegate(nullptr);
}

TEST_P(EmojiPanel, AnEqualArrayStillReloadsThePagesWithTheGroupsNewLists)
{
    const QNEmojiList faces = bundleFaces();
    const QNEmojiGroupPtr group = faceGroup({faces.at(0)}, faces, {});
    panel->setEmojiGroupData({group});
    ASSERT_EQ(emojitest::shownFaces(panel.get()).first()->emojiItem(), faces.at(0));
    // The data manager replaces the list of the same group and hands the same array again.
    group->recentData = QNEmojiList{faces.at(5), faces.at(0)};
    panel->setEmojiGroupData({group});
    const auto shown = emojitest::shownFaces(panel.get());
    ASSERT_GE(shown.size(), 2);
    EXPECT_EQ(shown.at(0)->emojiItem(), faces.at(5));
    EXPECT_EQ(shown.at(1)->emojiItem(), faces.at(0));
    EXPECT_EQ(panel->emojiMenuBottomBar()->curIndexPath(), (IndexPath{0, 0}));
}

} // namespace

TEST_P(EmojiPanel, EachAnimatedFaceIsDecodedOnceHoweverOftenItIsShown)
{
    // A bundle of two animated faces (names of this width's own: the decoded pictures are kept
    // for the process), which no face list names, so the cells take them from the bundle's GIFs.
    QTemporaryDir bundle;
    ASSERT_TRUE(bundle.isValid());
    // The width in the name gives each run its own files. With shared names the second run would
    // find the pictures already decoded, and its count would be 0 instead of 2.
    const QString wave = QStringLiteral("gif_wave_%1").arg(int(w));
    const QString nod = QStringLiteral("gif_nod_%1").arg(int(w));
    for (const QString &name : {wave, nod}) {
        QList<QImage> frames;
        for (int i = 0; i < 3; ++i) {
            QImage frame(48, 48, QImage::Format_ARGB32);
            // The hue depends on the frame and on the length of the name, so the frames differ
            // from one another and the two files differ too. At 375 the names have 12 and 11
            // characters, which gives first hues of 240 and 220.
            frame.fill(QColor::fromHsv((i * 90 + name.size() * 20) % 360, 200, 230));
            frames << frame;
        }
        QFile file(QDir(bundle.path()).filePath(name + QStringLiteral(".gif")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(platform::AnimatedImage::animatedImageWithFrames(frames, {0.1}, 0)->gifData());
    }
    platform::Bundle::setMainPath(bundle.path());
    // Restores the path through a destructor because a failed ASSERT returns early. Declared after
    // the temporary directory, it runs first, so the bundle path never points at a deleted
    // directory.
    struct BundleBack {
        ~BundleBack() { platform::Bundle::setMainPath({}); }
    } bundleBack;

    // The counter runs for the whole process, so only its growth from here on is meaningful.
    const quint64 before = platform::AnimatedImage::gifDecodeCount();
    // Each face in the recent ones and several times among all faces; shown, reloaded with new
    // lists of the same faces, and scrolled away and back.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QNEmojiList all;
        // Every entry is a new object, so nothing but the name links the twelve entries to the two
        // files. Even positions are wave, odd ones nod.
        for (int i = 0; i < 12; ++i)
            all << entry(i % 2 ? nod : wave);
        // The 60 characters make the page long enough to scroll the faces completely out of view
        // further down.
        panel->setEmojiGroupData({faceGroup({entry(wave), entry(nod)}, all, characters(60))});
        QNEmojiScrollFaceCell *page = emojitest::facePage(panel.get());
        ASSERT_TRUE(page);
        platform::CollectionView *grid = page->collectionView();
        const auto shown = shownItems(grid);
        // Two recent faces and twelve in two rows end at 187 of the page's 203 points, so all
        // fourteen are on screen at once.
        ASSERT_GE(shown.size(), 14);
        for (QNEmojiBaseCell *cell : shown.mid(0, 14)) {
            auto *face = qobject_cast<QNEmojiFaceItemCell *>(cell);
            ASSERT_TRUE(face);
            ASSERT_TRUE(face->imageView()->animatedImage());
            EXPECT_EQ(face->imageView()->animatedImage()->frameCount(), 3) << cell->emojiItem()->emojiName.toStdString();
        }
        // The same face shows the one decoded picture wherever it stands.
        EXPECT_EQ(qobject_cast<QNEmojiFaceItemCell *>(shown.at(0))->imageView()->animatedImage(),
                  qobject_cast<QNEmojiFaceItemCell *>(shown.at(2))->imageView()->animatedImage());
        // With the third header at the top, both face sections are off screen and lose their
        // cells. Scrolling back has to fill cells again, which must not decode anything anew.
        grid->setContentOffset(QPointF(0, grid->frameForSupplementaryElementOfKind(platform::CollectionView::kSectionHeader, 2).top()));
        grid->layoutIfNeeded();
        grid->setContentOffset(QPointF(0, 0));
        grid->layoutIfNeeded();
    }
    // One decode for each of the two files, across three rounds of fourteen face cells and the
    // scrolling in between.
    EXPECT_EQ(platform::AnimatedImage::gifDecodeCount() - before, 2u);
}
