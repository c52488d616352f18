#pragma once

#include "KVContactItem.h"

#include <QString>

// Names shown for users and groups. The app keeps no directory of names: contacts answer their
// nickname, and the id-based lookups answer fixed placeholders.
class QNNameUtility {
public:
    // The contact's nickname (empty without a contact).
    static QString selectNameShow(const KVContactItemPtr &contact);
    static QString selectCompanyListNameShow(const KVContactItemPtr &contact);
    static QString selectNameShowInDiscussWithModel(const KVContactItemPtr &contact);
    // "TODO获取名称", "TODO个人名称" and "TODO群组名称", whatever the ids.
    static QString selectNameShowInDiscuss(qint64 userId, qint64 disID);
    static QString selectNameShowInPerson(qint32 userId);
    static QString selectDiscussionName(qint64 groupId);
};
