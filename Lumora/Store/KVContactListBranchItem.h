#pragma once

#include "KVContactItem.h"
#include "KVDBBinding.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// A named, ordered group of contacts; a row of ContactBranchTable keyed by branchId.
class KVContactListBranchItem {
public:
    qint32 branchId = 0;
    QString branchName;
    qint32 sort = 0; // higher first
    bool isSelected = false;
    QList<KVContactItemPtr> contactList; // not stored

    // From JSON: branchId "sg_id", branchName "gname", sort "sort".
    static std::shared_ptr<KVContactListBranchItem> modelWithJSON(const QJsonObject &json);

    static const KVDBBinding<KVContactListBranchItem> &dbBinding();
};
using KVContactListBranchItemPtr = std::shared_ptr<KVContactListBranchItem>;
