#pragma once

#include "KVContactItem.h"
#include "KVContactListBranchItem.h"

#include <QList>

#include <optional>

using KVContactItemList = QList<KVContactItemPtr>;
using KVContactListBranchItemList = QList<KVContactListBranchItemPtr>;

// Reads and writes of ContactListTable and ContactBranchTable.
class KVContactListDBHelper {
public:
    // The contact with both ids (the last matching row), or none.
    static KVContactItemPtr selectContactWithGroupId(qint64 groupId, qint64 contactId);
    static bool insertOrReplaceContact(const KVContactItemPtr &contact);
    static bool insertContactList(const KVContactItemList &contacts);
    static std::optional<KVContactItemList> selectContactList();
    static bool deleteContactList();
    // One transaction: deletes every row of each element's contactId, whatever its groupId.
    static bool deleteContactListWithList(const KVContactItemList &contacts);

    // Deletes the branch's row, then inserts it (two statements, not atomic).
    static bool insertBranch(const KVContactListBranchItemPtr &branch);
    // Empties the table, then inserts the list (not atomic with the emptying).
    static bool insertContactBranchs(const KVContactListBranchItemList &branches);
    static bool updateBranchSelected(const KVContactListBranchItemPtr &branch);
    static std::optional<KVContactListBranchItemList> selectContactBranchs();
    static KVContactListBranchItemPtr selectBranchWithBranchId(qint32 branchId);
    static bool deleteContactBranchs();
    static bool deleteBranchWithBranchId(qint32 branchId);
};
