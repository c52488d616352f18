/*
 * Gathers helpers for messages: ids, preview texts, addresses of scaled pictures, and image files
 * in the current user's folders. A scaled address is the original with a size suffix and an
 * extension added behind it. Saving and reading share two folders, so an image can be read back by
 * its name, the small version first. File failures come back as an empty path or a null image.
 */
#include "QNMessageUtility.h"

#include "KVAccountManager.h"
#include "KVMessageItem.h"
#include "KVStoreSeam.h"

#include <platform/Clock.h>

#include <QSaveFile>

namespace {

QString lastDotPart(const QString &url) { return url.section(QLatin1Char('.'), -1); }

QString writeAtomically(const QString &folder, const QByteArray &data, const QString &name)
{
    const QString path = kvstore::joinSafe(folder, name);
    if (path.isEmpty())
        return {};
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return {};
    return path;
}

} // namespace

QString QNMessageUtility::createGuidString(const QString &text, const QString &msgType, qint64 chatUser)
{
    // All five values are filled in one pass, so a "%1" inside the text stays as it is. The time
    // makes the source differ when the same text is sent again later. User 7, chat 9, type "1",
    // time 1000 and text "hi" give "7_9_3_1_1000_hi".
    const QString source = QStringLiteral("%1_%2_3_%3_%4_%5")
                               .arg(QString::number(KVAccountManager::currentUid()), QString::number(chatUser), msgType,
                                    QString::number(platform::Clock::nowMs()), text);
    return kvstore::hash(source);
}

QString QNMessageUtility::displayMessageTextContent(const std::shared_ptr<KVMessageItem> &message)
{
    return message ? displayMessageTextContent(*message) : QString();
}

QString QNMessageUtility::displayMessageTextContent(const KVMessageItem &message)
{
    switch (message.msgType) {
    case KVMessageTypeText:
    case KVMessageTypeSystemTip: return message.content;
    case KVMessageTypePicture: return kvstore::localized(QStringLiteral("[图片]"));
    case KVMessageTypeLocation: return kvstore::localized(QStringLiteral("[地理位置]"));
    case KVMessageTypeVoice: return kvstore::localized(QStringLiteral("[语音]"));
    case KVMessageTypeFile: return kvstore::localized(QStringLiteral("[文件]"));
    case KVMessageTypeShortVideo: return kvstore::localized(QStringLiteral("[短视频]"));
    }
    // Reached by a type value that no case names.
    return kvstore::localized(QStringLiteral("未解析的消息类型"));
}

QString QNMessageUtility::resizeImageSizeWithImageUrl(const QString &url, qint64 quality)
{
    if (url.isEmpty())
        return url;
    const QString last = lastDotPart(url);
    if (last == QLatin1String("gif") || last == QLatin1String("GIF"))
        return url;
    // "a.png" becomes "a.png_960x960.png"; the extension keeps its case here, while the other
    // qualities lower it.
    if (quality == 0)
        return url + QStringLiteral("_960x960.") + last;
    QString extension = last.toLower();
    static const QStringList videoExtensions{QStringLiteral("avi"), QStringLiteral("wmv"), QStringLiteral("mpg"),
                                             QStringLiteral("mpeg"), QStringLiteral("mov"), QStringLiteral("flash"),
                                             QStringLiteral("mp4")};
    if (videoExtensions.contains(extension))
        extension = QStringLiteral("jpg");
    // A video extension is swapped for jpg: "clip.MP4" gives "clip.MP4_960x960_90.jpg" with
    // quality 2 and "clip.MP4_960x960_40.jpg" with quality 1.
    return url + (quality == 2 ? QStringLiteral("_960x960_90.") : QStringLiteral("_960x960_40.")) + extension;
}

QString QNMessageUtility::resizeGifImageWithUrl(const QString &url)
{
    if (url.isEmpty())
        return url;
    return url + QStringLiteral("_240x240.") + lastDotPart(url);
}

QImage QNMessageUtility::readLocalImageCacheWithFilename(const QString &filename)
{
    if (filename.isEmpty())
        return {};
    // Thumbnails are tried first; a missing or undecodable one falls through to the image folder.
    for (const QString &folder : {kvstore::thumbnailDirectoryOfCurrentUser(), kvstore::imageDirectoryOfCurrentUser()}) {
        const QString path = kvstore::joinSafe(folder, filename);
        if (path.isEmpty())
            return {};
        QImage image(path);
        if (!image.isNull())
            return image;
    }
    return {};
}

QString QNMessageUtility::saveImageData(const QByteArray &data, const QString &name)
{
    return writeAtomically(kvstore::imageDirectoryOfCurrentUser(), data, name);
}

QString QNMessageUtility::saveSmallImageData(const QByteArray &data, const QString &name)
{
    return writeAtomically(kvstore::thumbnailDirectoryOfCurrentUser(), data, name);
}
