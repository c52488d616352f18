/*
 * Reads the face names from the bundle once, on first use, and turns a name into a numbered
 * picture. Lookups load the list under m_mutex, and imageForFace keeps the pictures it has fetched
 * in m_images, which the chat labels reach through the installed provider.
 */
#include "QNFaceList.h"

#include "KVLog.h"

#include <platform/Bundle.h>
#include <platform/PropertyList.h>
#include <platform/ui/AttributedLabel.h>

// The caller must hold m_mutex.
void QNFaceList::loadLocked()
{
    if (m_loaded)
        return;
    // Set before reading, so a failed read is logged once and not repeated; the list then stays
    // empty.
    m_loaded = true;
    const QString path = platform::Bundle::main().pathForResource(QStringLiteral("FaceList"), QStringLiteral("plist"));
    QString error;
    const std::optional<QVariant> root = path.isEmpty() ? std::nullopt
                                                        : platform::PropertyList::propertyListWithContentsOfFile(path, &error);
    if (!root || root->typeId() != QMetaType::QVariantList) {
        KVLogError(QStringLiteral("faces: FaceList unreadable: %1").arg(path.isEmpty() ? QStringLiteral("not in the bundle") : error));
        return;
    }
    for (const QVariant &v : root->toList()) {
        const QString name = v.toString();
        // A skipped entry uses up no number: in [a], [a], [b] the last gets index 1 and so
        // face_002.
        if (v.typeId() != QMetaType::QString || name.isEmpty() || m_index.contains(name))
            continue;
        m_index.insert(name, int(m_names.size()));
        m_names.append(name);
    }
}

QStringList QNFaceList::faceNames()
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    return m_names;
}

QString QNFaceList::pictureNameForFace(const QString &name)
{
    std::lock_guard lock(m_mutex);
    loadLocked();
    const auto it = m_index.constFind(name);
    // Indexes start at 0 and pictures at 1, padded to three digits: index 11 gives face_012.
    return it == m_index.cend() ? QString() : QStringLiteral("face_%1").arg(*it + 1, 3, 10, QLatin1Char('0'));
}

QImage QNFaceList::imageForFace(const QString &name)
{
    // Called before locking, because it takes the same non-recursive mutex itself.
    const QString picture = pictureNameForFace(name);
    if (picture.isEmpty())
        return {};
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_images.constFind(name); it != m_images.cend())
            return *it;
    }
    // Loaded without the lock, so other lookups need not wait. Two threads may load the same face;
    // the later insert replaces the earlier.
    const QImage image = platform::Bundle::main().imageNamed(picture);
    std::lock_guard lock(m_mutex);
    m_images.insert(name, image);
    return image;
}

void QNFaceList::installAsLabelFaceProvider()
{
    platform::AttributedLabel::setFaceProvider([](const QString &token) { return QNFaceList::shared().imageForFace(token); });
}
