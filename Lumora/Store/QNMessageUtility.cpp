#include "QNMessageUtility.h"

#include "KVAccountManager.h"
#include "KVMessageItem.h"
#include "KVFileManagerHelper.h"
#include "KVHash.h"
#include "KVLocalizedHelper.h"

#include <platform/Clock.h>

#include <QSaveFile>

namespace {

QString lastDotPart(const QString &url) { return url.section(QLatin1Char('.'), -1); }

// A name from outside joined to a folder: only its last component, never "", "." or "..".
QString joinSafe(const QString &folder, const QString &name)
{
    const QString safe = KVFileManagerHelper::safeFileName(name);
    return safe.isEmpty() ? QString() : folder + QLatin1Char('/') + safe;
}

QString localized(const char *key) { return KVLocalizedHelper::shared().localizedStringForKey(QString::fromUtf8(key)); }

QString writeAtomically(const QString &folder, const QByteArray &data, const QString &name)
{
    const QString path = joinSafe(folder, name);
    if (path.isEmpty())
        return {};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return {};
    return path;
}

} // namespace

QString QNMessageUtility::createGuidString(const QString &text, const QString &msgType, qint64 chatUser)
{
    const QString source = QStringLiteral("%1_%2_3_%3_%4_%5")
                               .arg(QString::number(KVAccountManager::currentUid()), QString::number(chatUser), msgType,
                                    QString::number(platform::Clock::nowMs()), text);
    return kv_hash(source);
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
    case KVMessageTypePicture: return localized("[图片]");
    case KVMessageTypeLocation: return localized("[地理位置]");
    case KVMessageTypeVoice: return localized("[语音]");
    case KVMessageTypeFile: return localized("[文件]");
    case KVMessageTypeShortVideo: return localized("[短视频]");
    }
    return localized("未解析的消息类型");
}

QString QNMessageUtility::resizeImageSizeWithImageUrl(const QString &url, qint64 quality)
{
    if (url.isEmpty())
        return url;
    const QString last = lastDotPart(url);
    if (last == QLatin1String("gif") || last == QLatin1String("GIF"))
        return url;
    if (quality == 0)
        return url + QStringLiteral("_960x960.") + last;
    QString extension = last.toLower();
    static const QStringList videoExtensions{QStringLiteral("avi"), QStringLiteral("wmv"), QStringLiteral("mpg"),
                                             QStringLiteral("mpeg"), QStringLiteral("mov"), QStringLiteral("flash"),
                                             QStringLiteral("mp4")};
    if (videoExtensions.contains(extension))
        extension = QStringLiteral("jpg");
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
    for (const QString &folder : {KVFileManagerHelper::thumbnailDirectoryPathOfCurrentUser(),
                                  KVFileManagerHelper::imageDirectoryPathOfCurrentUser()}) {
        const QString path = joinSafe(folder, filename);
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
    return writeAtomically(KVFileManagerHelper::imageDirectoryPathOfCurrentUser(), data, name);
}

QString QNMessageUtility::saveSmallImageData(const QByteArray &data, const QString &name)
{
    return writeAtomically(KVFileManagerHelper::thumbnailDirectoryPathOfCurrentUser(), data, name);
}
