#include "KVHash.h"

#include <QCryptographicHash>

QString kv_hash(const QString &string)
{
    // The bytes end at the first NUL, as a C string would: texts that differ only after an
    // embedded NUL hash alike.
    const qsizetype nul = string.indexOf(QChar(u'\0'));
    const QByteArray bytes = (nul < 0 ? string : string.left(nul)).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
