#pragma once

#include <QHash>
#include <QImage>
#include <QStringList>

#include <mutex>

// The app's faces: the names in the bundle's "FaceList" (a property list holding an array of
// texts, each a name in square brackets such as "[微笑]") and their pictures, face_001 for
// the first name and so on. Any thread.
class QNFaceList {
public:
    // The process's (the composition root's).
    static QNFaceList &shared();
    // The list is read on the first ask.
    QNFaceList() = default;

    QStringList faceNames();
    // The picture of a face name, brackets included; a null picture for other texts.
    QImage imageForFace(const QString &name);
    // The bundle picture name of a face ("face_001"), or empty.
    QString pictureNameForFace(const QString &name);

    // Makes the chat labels draw these faces as pictures.
    static void installAsLabelFaceProvider();

private:
    void loadLocked();

    std::mutex m_mutex;
    bool m_loaded = false;
    QStringList m_names;
    QHash<QString, int> m_index;
    QHash<QString, QImage> m_images;
};
