/*
 * Keeps an opened document's raw bytes; nothing is parsed, so loading always succeeds.
 */
#include "KVDocument.h"

KVDocument::KVDocument(const QString &path, QObject *parent) : platform::Document(path, parent) {}

bool KVDocument::loadFromContents(const QByteArray &contents, const QString &, QString *)
{
    m_data = contents;
    return true;
}
