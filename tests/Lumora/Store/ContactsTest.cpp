// Contacts, their pinyin search keys, and contact branches.
#include "StoreTestSupport.h"

#include "KVContactListDBHelper.h"
#include "KVPinyin.h"

#include <QJsonDocument>

// Checks contacts in memory and in the per-user database. The first test needs no account, because
// setNickname works out the pinyin keys inside the item itself. The other two sign in first, then
// write through KVContactListDBHelper and read back through its selects. Inside those two tests
// the steps build on one another: each count or order expected holds only for the rows that the
// steps above it left.
TEST(KVPinyinTest, SearchKeysOfANickname)
{
    struct Case {
        QString nickname;
        QString full;
        QString head;
    };
    // A character without a reading goes into the full key as it is but ends the initials. So
    // "王a李" gives "wang" + "a" + "li" but only "w", and the space in "李 四" works the same way: "li
    // si", but only "l".
    const Case cases[] = {
        {QStringLiteral("张三"), QStringLiteral("zhangsan"), QStringLiteral("zs")},
        {QStringLiteral("绿女"), QStringLiteral("lvnv"), QStringLiteral("ln")},        // ü as v
        {QStringLiteral("王a李"), QStringLiteral("wangali"), QStringLiteral("w")},      // initials stop at "a"
        {QStringLiteral("Amy王"), QStringLiteral("Amywang"), QString(QLatin1String(""))}, // no reading first
        {QStringLiteral("李 四"), QStringLiteral("li si"), QStringLiteral("l")},
        {QString(), QString(QLatin1String("")), QString(QLatin1String(""))},
        {QString(QLatin1String("")), QString(QLatin1String("")), QString(QLatin1String(""))},
    };
    for (const Case &c : cases) {
        KVContactItem item;
        item.setNickname(c.nickname);
        EXPECT_EQ(item.mSearchPinYin, c.full) << c.nickname.toStdString();
        EXPECT_EQ(item.mSearchPinYinHead, c.head) << c.nickname.toStdString();
        // QString compares null and empty as equal, so the checks above can't tell them apart. A
        // null nickname must still give a key that is empty but not null.
        EXPECT_FALSE(item.mSearchPinYin.isNull());
    }
    EXPECT_EQ(KVPinyin::reading(U'中'), QStringLiteral("zhong"));
    EXPECT_TRUE(KVPinyin::reading(U'a').isEmpty());
}

// The argument orders differ: contact() takes the contact id and then the chat id,
// selectContactWithGroupId the chat id and then the contact id. So selectContactWithGroupId(10, 1)
// finds contact(1, 10).
TEST_F(StoreTest, ContactsAreKeyedByBothIds)
{
    signIn(1);
    ASSERT_TRUE(KVContactListDBHelper::insertOrReplaceContact(contact(1, 10, QStringLiteral("张三"))));
    ASSERT_TRUE(KVContactListDBHelper::insertOrReplaceContact(contact(1, 11)));
    ASSERT_TRUE(KVContactListDBHelper::insertOrReplaceContact(contact(2, 10)));
    auto c = KVContactListDBHelper::selectContactWithGroupId(10, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nickname(), QStringLiteral("张三"));
    EXPECT_EQ(c->mSearchPinYin, QStringLiteral("zhangsan"));
    EXPECT_EQ(c->mSearchPinYinHead, QStringLiteral("zs"));
    // Chat 10 has rows for contacts 1 and 2, yet contact 3 finds nothing: both ids must match.
    EXPECT_EQ(KVContactListDBHelper::selectContactWithGroupId(10, 3), nullptr);

    // Replacing on the key keeps one row.
    ASSERT_TRUE(KVContactListDBHelper::insertOrReplaceContact(contact(1, 10, QStringLiteral("李四"))));
    EXPECT_EQ(KVContactListDBHelper::selectContactList()->size(), 3);
    // The stored keys follow the new name, "zs" becoming "ls", so a search no longer finds the old
    // one.
    EXPECT_EQ(KVContactListDBHelper::selectContactWithGroupId(10, 1)->mSearchPinYinHead, QStringLiteral("ls"));

    // Deleting by a list removes every chat of each contact id.
    ASSERT_TRUE(KVContactListDBHelper::deleteContactListWithList({contact(1, 999)}));
    // Only the contact id of the argument counts, as no row has chat 999. (1, 10) and (1, 11) go,
    // (2, 10) stays.
    EXPECT_EQ(KVContactListDBHelper::selectContactList()->size(), 1);
    ASSERT_TRUE(KVContactListDBHelper::insertContactList({contact(4, 40), contact(5, 50), contact(4, 40)}));
    // insertContactList adds to what is there, and the repeated (4, 40) replaces itself instead of
    // failing: 1 + 2 = 3 rows.
    EXPECT_EQ(KVContactListDBHelper::selectContactList()->size(), 3);
    ASSERT_TRUE(KVContactListDBHelper::deleteContactList());
    EXPECT_TRUE(KVContactListDBHelper::selectContactList()->isEmpty());

    // cs_id arrives as text and fills two fields, groupId as a number and phone as the text
    // itself. The name passes through the pinyin step here too.
    const auto fromJson = KVContactItem::modelWithJSON(
        QJsonDocument::fromJson(R"({"fid": 12, "cs_id": "34", "c_name": "客服", "avatarUrl": "u"})").object());
    EXPECT_EQ(fromJson->contactId, 12);
    EXPECT_EQ(fromJson->groupId, 34);
    EXPECT_EQ(fromJson->phone, QStringLiteral("34"));
    EXPECT_EQ(fromJson->mSearchPinYin, QStringLiteral("kefu"));
}

TEST_F(StoreTest, BranchesKeepOneSelectionAndTheirOrder)
{
    signIn(1);
    auto branch = [](qint32 id, qint32 sort, bool selected) {
        auto b = std::make_shared<KVContactListBranchItem>();
        b->branchId = id;
        b->branchName = QStringLiteral("b%1").arg(id);
        b->sort = sort;
        b->isSelected = selected;
        return b;
    };
    ASSERT_TRUE(KVContactListDBHelper::insertContactBranchs({branch(1, 5, true), branch(2, 9, false), branch(3, 1, false)}));
    QList<qint32> order;
    const auto sorted = KVContactListDBHelper::selectContactBranchs();
    ASSERT_TRUE(sorted.has_value());
    for (const auto &b : *sorted)
        order << b->branchId;
    // Highest sort first: 9, 5, 1.
    EXPECT_EQ(order, (QList<qint32>{2, 1, 3}));

    // Selecting one branch clears the flag on the others. The 0 passed as sort is ignored, so a
    // caller may hand over a partly filled item.
    ASSERT_TRUE(KVContactListDBHelper::updateBranchSelected(branch(2, 0, true)));
    EXPECT_FALSE(KVContactListDBHelper::selectBranchWithBranchId(1)->isSelected);
    EXPECT_TRUE(KVContactListDBHelper::selectBranchWithBranchId(2)->isSelected);
    EXPECT_EQ(KVContactListDBHelper::selectBranchWithBranchId(2)->sort, 9) << "only the flag is written";
    // Clearing the selected branch hands the selection to no other, so having none selected is a
    // valid state.
    ASSERT_TRUE(KVContactListDBHelper::updateBranchSelected(branch(2, 0, false)));
    const auto unselected = KVContactListDBHelper::selectContactBranchs();
    ASSERT_TRUE(unselected.has_value());
    for (const auto &b : *unselected) {
        EXPECT_FALSE(b->isSelected);
    }

    // Id 3 exists already, so this replaces its row, and sort 100 moves it from last place to
    // first.
    ASSERT_TRUE(KVContactListDBHelper::insertBranch(branch(3, 100, false)));
    EXPECT_EQ(KVContactListDBHelper::selectContactBranchs()->first()->branchId, 3);
    ASSERT_TRUE(KVContactListDBHelper::deleteBranchWithBranchId(3));
    EXPECT_EQ(KVContactListDBHelper::selectBranchWithBranchId(3), nullptr);

    // Two elements of one id fail after the table was emptied.
    EXPECT_FALSE(KVContactListDBHelper::insertContactBranchs({branch(7, 1, false), branch(7, 2, false)}));
    // Branches 1 and 2 are gone as well, and the first element of id 7 was not kept. After a
    // failed call the caller has an empty table, not the old list.
    EXPECT_TRUE(KVContactListDBHelper::selectContactBranchs()->isEmpty());
}
