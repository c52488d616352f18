#include "QNEmojiDataManager.h"

#include "KVEmojiDBHelper.h"
#include "QNFaceList.h"

#include <platform/DispatchQueue.h>

QNEmojiDataManager &QNEmojiDataManager::sharedEmojiManager()
{
    static QNEmojiDataManager *manager = new QNEmojiDataManager;
    return *manager;
}

void QNEmojiDataManager::emojiGroupDataByUserID(const QString &, qint64, std::function<void(const QList<QNEmojiGroup> &)> complete)
{
    QNEmojiGroup faces{QStringLiteral("face"), {}};
    faces.groupIcon = QStringLiteral("icon_chatting_input_face_normal");
    for (const QNEmojiPtr &recent : m_recent) {
        if (recent && recent->type == QNEmojiTypeFace && faces.recentData.size() < kRecentFaces)
            faces.recentData.append(recent);
    }
    for (const QString &name : QNFaceList::shared().faceNames()) {
        // The list holds each face in its brackets; the face's name is what lies between them,
        // and the input puts the brackets back when the face is chosen.
        if (name.size() < 2)
            continue;
        auto emoji = std::make_shared<QNEmoji>();
        emoji->emojiName = name.mid(1, name.size() - 2);
        emoji->type = QNEmojiTypeFace;
        emoji->groupID = faces.groupID;
        faces.emojis.append(emoji);
    }
    platform::mainQueue().async([complete = std::move(complete), faces] {
        if (complete)
            complete({faces});
    });
}

void QNEmojiDataManager::configMoreMenuViewDataSource(qint64, bool)
{
    m_moreMenuDataSource = {
        QNMoreMenuItem::createByType(0, QStringLiteral("图片"), QStringLiteral("icon_chatting_more_image_normal"),
                                     QStringLiteral("icon_chatting_more_image_high")),
        QNMoreMenuItem::createByType(2, QStringLiteral("拍摄"), QStringLiteral("icon_chatting_more_camera_normal"),
                                     QStringLiteral("icon_chatting_more_camera_high")),
        QNMoreMenuItem::createByType(1, QStringLiteral("文件"), QStringLiteral("icon_chatting_more_file_normal"),
                                     QStringLiteral("icon_chatting_more_file_high")),
        QNMoreMenuItem::createByType(3, QStringLiteral("位置"), QStringLiteral("icon_chatting_more_location_normal"),
                                     QStringLiteral("icon_chatting_more_location_high")),
    };
}

void QNEmojiDataManager::updateRecentEmoji()
{
    if (const auto recent = KVEmojiDBHelper::selectRecentEmojis())
        m_recent = *recent;
}
