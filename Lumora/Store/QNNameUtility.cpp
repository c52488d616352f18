/*
 * The three contact lookups share one path, so the null check in selectNameShow covers them all
 * and a change there shows everywhere; the id lookups read none of their arguments and return
 * constant text.
 */
#include "QNNameUtility.h"

QString QNNameUtility::selectNameShow(const KVContactItemPtr &contact) { return contact ? contact->nickname() : QString(); }

QString QNNameUtility::selectCompanyListNameShow(const KVContactItemPtr &contact) { return selectNameShow(contact); }

QString QNNameUtility::selectNameShowInDiscussWithModel(const KVContactItemPtr &contact)
{
    return selectNameShow(contact);
}

QString QNNameUtility::selectNameShowInDiscuss(qint64, qint64) { return QStringLiteral("TODO获取名称"); }

QString QNNameUtility::selectNameShowInPerson(qint32) { return QStringLiteral("TODO个人名称"); }

QString QNNameUtility::selectDiscussionName(qint64) { return QStringLiteral("TODO群组名称"); }
