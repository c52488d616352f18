#include "QNNameUtility.h"

QString QNNameUtility::selectNameShowInDiscuss(qint64, qint64) { return QStringLiteral("TODO获取名称"); }

QString QNNameUtility::selectNameShowInPerson(qint32) { return QStringLiteral("TODO个人名称"); }
