/*
 * Keeps contacts and their branches in two tables of the user database, fetching the table handle
 * anew for each call. Contacts are addressed by contactId, with or without groupId, and branches
 * by branchId. Functions taking a single contact or branch answer false for a null pointer.
 */
#include "KVContactListDBHelper.h"

#include "KVDatabaseManager.h"

namespace {
KVDBTable<KVContactItem> contacts() { return KVDatabaseManager::userTableOfContactList(); }
KVDBTable<KVContactListBranchItem> branches() { return KVDatabaseManager::userTableOfContactBranch(); }
} // namespace

KVContactItemPtr KVContactListDBHelper::selectContactWithGroupId(qint64 groupId, qint64 contactId)
{
    const auto rows = contacts().select(KVDBCol("groupId") == groupId && KVDBCol("contactId") == contactId);
    // A failed query and a query without matches both give null, so the caller cannot tell them
    // apart.
    return rows && !rows->isEmpty() ? rows->last() : nullptr;
}

bool KVContactListDBHelper::insertOrReplaceContact(const KVContactItemPtr &contact)
{
    return contact && contacts().insertOrReplace(*contact);
}

bool KVContactListDBHelper::insertContactList(const KVContactItemList &list) { return contacts().insert(list, true); }

std::optional<KVContactItemList> KVContactListDBHelper::selectContactList() { return contacts().select(); }

bool KVContactListDBHelper::deleteContactList() { return contacts().remove(); }

bool KVContactListDBHelper::deleteContactListWithList(const KVContactItemList &list)
{
    return KVDatabaseManager::runInUserTransaction([&] {
        for (const auto &c : list) {
            // A null element or a failed delete stops the loop and ends the transaction with
            // false. An empty list succeeds.
            if (!c || !contacts().remove(KVDBCol("contactId") == c->contactId))
                return false;
        }
        return true;
    });
}

bool KVContactListDBHelper::insertBranch(const KVContactListBranchItemPtr &branch)
{
    if (!branch)
        return false;
    branches().remove(KVDBCol("branchId") == branch->branchId);
    return branches().insertOrReplace(*branch);
}

bool KVContactListDBHelper::insertContactBranchs(const KVContactListBranchItemList &list)
{
    branches().remove();
    return branches().insert(list, false);
}

bool KVContactListDBHelper::updateBranchSelected(const KVContactListBranchItemPtr &branch)
{
    if (!branch)
        return false;
    KVContactListBranchItem none;
    // Without a condition this clears the flag on every row, so it has to run before the next
    // update. That one copies the branch's own isSelected: the caller must have set it to true,
    // otherwise no branch ends up selected.
    branches().update({QStringLiteral("isSelected")}, none);
    return branches().update({QStringLiteral("isSelected")}, *branch, KVDBCol("branchId") == branch->branchId);
}

std::optional<KVContactListBranchItemList> KVContactListDBHelper::selectContactBranchs()
{
    return branches().select({}, {KVDBOrder::desc("sort")});
}

KVContactListBranchItemPtr KVContactListDBHelper::selectBranchWithBranchId(qint32 branchId)
{
    return branches().selectOne(KVDBCol("branchId") == branchId);
}

bool KVContactListDBHelper::deleteContactBranchs() { return branches().remove(); }

bool KVContactListDBHelper::deleteBranchWithBranchId(qint32 branchId)
{
    return branches().remove(KVDBCol("branchId") == branchId);
}
