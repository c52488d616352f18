#include "KVPhotoPickerHelper.h"

#include <platform/Clock.h>
#include <platform/Paths.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <mutex>

namespace {
std::mutex g_mutex;
std::function<QString()> g_provider;
std::atomic<quint64> g_sequence{0};
} // namespace

QString KVPhotoPickerHelper::createHashName(const QString &name)
{
    // The time and a sequence make every name new, also two within one millisecond.
    const QByteArray seed = QStringLiteral("%1|%2|%3")
                                .arg(name)
                                .arg(platform::Clock::nowMs())
                                .arg(g_sequence.fetch_add(1))
                                .toUtf8();
    const QString digits = QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(12));
    // The last "."-component: the extension, or the whole name when it has no dot.
    return digits + QLatin1Char('.') + name.section(QLatin1Char('.'), -1);
}

void KVPhotoPickerHelper::setUserFolderProvider(std::function<QString()> provider)
{
    std::lock_guard lock(g_mutex);
    g_provider = std::move(provider);
}

QString KVPhotoPickerHelper::userFolder()
{
    std::function<QString()> provider;
    {
        std::lock_guard lock(g_mutex);
        provider = g_provider;
    }
    const QString folder = provider ? provider() : QString();
    return folder.isEmpty() ? platform::Paths::documents() + QStringLiteral("/KVPhotoPicker") : folder;
}

QString KVPhotoPickerHelper::saveImageData(const QByteArray &data, const QString &name)
{
    const QString file = QFileInfo(name).fileName();
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        return {};
    const QString folder = userFolder();
    if (!platform::Paths::ensureFolder(folder))
        return {};
    const QString path = QDir(folder).filePath(file);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
        return {};
    platform::Paths::restrictFile(path);
    return path;
}
