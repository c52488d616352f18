/*
 * Collects the parts of a form in the order they are appended. Parts given as bytes carry their
 * contents, while a file part carries only its path, so the file must stay in place until the body
 * is built.
 */
#include "KVMultipartFormData.h"

#include <QFileInfo>

void KVMultipartFormData::appendPartWithFormData(const QByteArray &data, const QString &name)
{
    m_parts.append(Part{name, {}, {}, data, {}});
}

void KVMultipartFormData::appendPartWithFileData(const QByteArray &data, const QString &name,
                                                 const QString &fileName, const QString &mimeType)
{
    m_parts.append(Part{name, fileName, mimeType, data, {}});
}

bool KVMultipartFormData::appendPartWithFileURL(const QString &filePath, const QString &name,
                                                const QString &fileName, const QString &mimeType)
{
    const QFileInfo info(filePath);
    if (filePath.isEmpty() || !info.isFile() || !info.isReadable()) {
        // The first failure is kept; later ones still answer false but do not replace its message.
        if (m_error.isEmpty())
            m_error = QStringLiteral("cannot read the file to upload: %1").arg(filePath);
        return false;
    }
    m_parts.append(Part{name, fileName, mimeType, {}, filePath});
    return true;
}
