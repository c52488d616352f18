#pragma once

#include "KVDBBinding.h"

#include <QJsonObject>
#include <QString>

#include <memory>

// The other party of a chat; a row of ContactListTable keyed by (contactId, groupId).
class KVContactItem {
public:
    qint64 contactId = 0;
    qint64 groupId = 0;
    QString phone;
    qint32 branchId = 0;
    QString avatarUrl;
    QString mSearchPinYin;     // full pinyin of the nickname
    QString mSearchPinYinHead; // pinyin initials of the nickname
    bool isDelete = false;     // not stored

    QString nickname() const { return m_nickname; }
    // Stores the name and recomputes both search keys from it.
    void setNickname(const QString &nickname);
    void setUserSearchPinYin();

    // From JSON: contactId "customer_uid" (else "fid"), groupId and phone "cs_id",
    // nickname "c_name", avatarUrl "avatarUrl".
    static std::shared_ptr<KVContactItem> modelWithJSON(const QJsonObject &json);

    static const KVDBBinding<KVContactItem> &dbBinding();

private:
    QString m_nickname;
};
using KVContactItemPtr = std::shared_ptr<KVContactItem>;
