#include "FileVariantService.h"

#include "ServerHttp.h"

#include <platform/VideoFrames.h>
#include <platform/ui/AnimatedImage.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace lumora {

Q_LOGGING_CATEGORY(lcVariants, "lumora.server.variants")

namespace {

// The boxes and qualities the app asks for, and no others: every stored file has at most a few
// variants, however many names are asked for. A still picture is shown within 960 × 960, an
// animated one within 240 × 240.
bool isAskedBox(const QSize &box, bool animated)
{
    return box == (animated ? QSize(240, 240) : QSize(960, 960));
}
bool isAskedQuality(int quality) { return quality == 90 || quality == 40; }
// Formats whose size follows a quality; the others are lossless, and their quality forms one file.
bool hasQualities(const QByteArray &format) { return format == "jpeg" || format == "webp"; }
// A video's poster fills its bubble, whose size follows the video's shape and the screen: any box
// up to this side, and at most so many posters kept per video.
constexpr int kMaxPosterSide = 512;
constexpr int kMaxPostersPerVideo = 8;
constexpr double kPosterTime = 0.1;
// Variants found to be their file itself, remembered (so not made again) up to so many.
constexpr qsizetype kMaxRememberedSources = 4096;

bool isVideoExtension(const QString &ext)
{
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                    QStringLiteral("3gp"), QStringLiteral("avi"), QStringLiteral("wmv"),
                                    QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("mkv"),
                                    QStringLiteral("webm"), QStringLiteral("flash")};
    return videos.contains(ext);
}

QByteArray formatOf(const QString &ext)
{
    const QByteArray f = ext.toLower().toLatin1();
    if (f == "jpg" || f == "jpeg")
        return "jpeg";
    return QImageWriter::supportedImageFormats().contains(f) && f != "gif" ? f : QByteArray();
}

QImage within(const QImage &image, const QSize &box)
{
    if (image.width() <= box.width() && image.height() <= box.height())
        return image;
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage filling(const QImage &image, const QSize &box)
{
    const QImage covered = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return covered.copy((covered.width() - box.width()) / 2, (covered.height() - box.height()) / 2, box.width(),
                        box.height());
}

QByteArray encode(const QImage &image, const QByteArray &format, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A lossless format keeps its writer's default compression: given a quality, the PNG writer
    // maps 90 to none at all.
    if (hasQualities(format))
        writer.setQuality(quality);
    return writer.write(format == "jpeg" ? image.convertToFormat(QImage::Format_RGB32) : image) ? data : QByteArray();
}

} // namespace

FileVariantService::FileVariantService(LumoraServer &server)
    : m_server(server), m_folder(server.config().filesFolder), m_limits(server.config().variants)
{
    // What earlier runs kept counts against the budget, oldest first.
    const QFileInfoList kept = QDir(m_folder + QStringLiteral("/variants"))
                                   .entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    for (const QFileInfo &f : kept)
        keep(f.absoluteFilePath(), f.size());
    evictOver(QString());
    server.http().setFileMaker([this](const QString &name) { return variantPath(name); });
}

FileVariantService::~FileVariantService() { m_server.http().setFileMaker({}); }

QString FileVariantService::variantPath(const QString &name)
{
    // The stored name (with its extension), the box, the quality and the variant's extension.
    static const QRegularExpression re(
        QStringLiteral("^([0-9a-f]{32}\\.([a-z0-9]{1,10}))_(\\d{1,4})x(\\d{1,4})(?:_(\\d{1,3}))?\\.([A-Za-z0-9]{1,10})$"));
    const auto m = re.match(name);
    if (!m.hasMatch() || !ServerHttp::isFileName(m.captured(1)))
        return {};
    const QString variants = m_folder + QStringLiteral("/variants");
    const QString target = variants + QLatin1Char('/') + keptName(m);
    Gate gate;
    {
        std::unique_lock lock(m_mutex);
        // The same variant asked for while another worker makes it: wait for that one.
        if (m_making.count(target)) {
            ++m_waiting;
            m_madeOne.wait(lock, [&] { return !m_making.count(target); });
            --m_waiting;
        }
        // A variant that would have been larger than its file is the file itself.
        if (m_asSource.contains(target))
            return m_folder + QLatin1Char('/') + m.captured(1);
        if (QFileInfo::exists(target))
            return target;
        m_making.insert(target);
        gate = m_gate;
    }
    // Made outside the lock: workers making other variants do not wait for this one.
    QString made;
    if (QDir().mkpath(variants)) {
        QFile::setPermissions(variants, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (gate)
            gate(name);
        made = make(m, target);
    } else {
        qCWarning(lcVariants).noquote() << "cannot make the folder" << variants;
    }
    {
        std::lock_guard lock(m_mutex);
        m_making.erase(target);
    }
    m_madeOne.notify_all();
    return made;
}

void FileVariantService::setGate(Gate gate)
{
    std::lock_guard lock(m_mutex);
    m_gate = std::move(gate);
}

int FileVariantService::waitingAskers() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

qint64 FileVariantService::keptBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

QString FileVariantService::keptName(const QRegularExpressionMatch &m)
{
    // The quality forms of one box are one file where the format has no qualities, and a still
    // picture's "_960x960" is its "_960x960_90".
    const QString ext = m.captured(6).toLower();
    const bool video = isVideoExtension(m.captured(2));
    const QString box = m.captured(3) + QLatin1Char('x') + m.captured(4);
    if (video || m.captured(2) == QLatin1String("gif"))
        return m.captured(0);
    if (!hasQualities(formatOf(ext)))
        return m.captured(1) + QLatin1Char('_') + box + QLatin1Char('.') + m.captured(6);
    const QString quality = m.captured(5).isEmpty() ? QStringLiteral("90") : m.captured(5);
    return m.captured(1) + QLatin1Char('_') + box + QLatin1Char('_') + quality + QLatin1Char('.') + m.captured(6);
}

void FileVariantService::keep(const QString &path, qint64 bytes)
{
    if (const auto it = m_keptSizes.constFind(path); it != m_keptSizes.constEnd()) {
        m_keptBytes -= *it;
        m_keptOrder.removeOne(path);
    }
    m_keptSizes.insert(path, bytes);
    m_keptOrder.append(path);
    m_keptBytes += bytes;
}

void FileVariantService::evictOver(const QString &spare)
{
    // Oldest first; the variant just made stays, even alone above the budget.
    for (qsizetype i = 0; m_keptBytes > m_limits.keptBytes && i < m_keptOrder.size();) {
        const QString path = m_keptOrder.at(i);
        if (path == spare) {
            ++i;
            continue;
        }
        QFile::remove(path);
        m_keptBytes -= m_keptSizes.take(path);
        m_keptOrder.removeAt(i);
    }
}

QString FileVariantService::make(const QRegularExpressionMatch &m, const QString &target)
{
    const QString name = m.captured(0);
    const QString source = m_folder + QLatin1Char('/') + m.captured(1);
    const QString sourceExt = m.captured(2);
    const QSize box(m.captured(3).toInt(), m.captured(4).toInt());
    const bool hasQuality = !m.captured(5).isEmpty();
    const int quality = hasQuality ? m.captured(5).toInt() : 90;
    const QString ext = m.captured(6).toLower();
    const bool poster = isVideoExtension(sourceExt) && !hasQuality;
    const bool posterBox = box.width() >= 1 && box.height() >= 1 && box.width() <= kMaxPosterSide
                           && box.height() <= kMaxPosterSide;
    const QFileInfo sourceInfo(source);
    if ((poster ? !posterBox : !isAskedBox(box, sourceExt == QLatin1String("gif")))
        || (hasQuality && !isAskedQuality(quality)) || !sourceInfo.isFile())
        return {};
    if (poster) {
        // Those kept and those other workers are making now.
        qsizetype posters = QDir(m_folder + QStringLiteral("/variants")).entryList({m.captured(1) + QStringLiteral("_*")}, QDir::Files).size();
        {
            std::lock_guard lock(m_mutex);
            const QString prefix = m_folder + QStringLiteral("/variants/") + m.captured(1) + QLatin1Char('_');
            for (const QString &making : m_making)
                posters += making != target && making.startsWith(prefix) ? 1 : 0;
        }
        if (posters >= kMaxPostersPerVideo)
            return {};
    }
    // A variant keeps its file's own format (a video's poster is a JPEG).
    if (ext != sourceExt && !(isVideoExtension(sourceExt) && ext == QLatin1String("jpg")))
        return {};

    QByteArray data;
    if (sourceExt == QLatin1String("gif")) {
        if (ext != QLatin1String("gif") || hasQuality)
            return {};
        // Every frame is decoded at once: frames times pixels are bounded before any is.
        QImageReader reader(source);
        const QSize size = reader.size();
        if (!size.isValid() || qint64(size.width()) * size.height() * std::max(reader.imageCount(), 1) > m_limits.maxSourcePixels) {
            refuseSource(m.captured(1), size);
            return {};
        }
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const auto animated = platform::AnimatedImage::animatedImageWithGIFData(file.readAll());
        if (!animated)
            return {};
        QList<QImage> frames;
        QList<double> delays;
        for (int i = 0; i < animated->frameCount(); ++i) {
            frames << within(animated->imageAtIndex(i), box);
            delays << animated->delayTimeAtIndex(i);
        }
        data = platform::AnimatedImage::animatedImageWithFrames(frames, delays, animated->loopCount())->gifData();
    } else if (isVideoExtension(sourceExt)) {
        if (formatOf(ext) != "jpeg")
            return {};
        // The frame on screen at that time, upright; the media library loads with the first poster.
        QString error;
        const QImage frame = platform::videoFrameAtTime(source, kPosterTime, true, &error);
        if (frame.isNull()) {
            qCInfo(lcVariants).noquote() << "no poster for" << m.captured(1) << "-" << error;
            return {};
        }
        data = encode(hasQuality ? within(frame, box) : filling(frame, box), "jpeg", quality);
    } else {
        const QByteArray format = formatOf(ext);
        if (format.isEmpty())
            return {};
        QImageReader reader(source);
        reader.setAutoTransform(true);
        // The size from the header, before anything is decoded.
        const QSize size = reader.size();
        if (!size.isValid() || qint64(size.width()) * size.height() > m_limits.maxSourcePixels) {
            refuseSource(m.captured(1), size);
            return {};
        }
        // Where the reader can, it decodes at the variant's size (a JPEG's scaled decoding) rather
        // than the whole picture; the boxes are square, so a turn on reading fits either way.
        if (reader.supportsOption(QImageIOHandler::ScaledSize) && (size.width() > box.width() || size.height() > box.height()))
            reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
        const QImage picture = reader.read();
        if (picture.isNull())
            return {};
        data = encode(within(picture, box), format, quality);
    }
    if (data.isEmpty())
        return {};
    // Never more than the file it is made from: a small file is its own variant.
    if (!isVideoExtension(sourceExt) && data.size() >= sourceInfo.size()) {
        std::lock_guard lock(m_mutex);
        if (m_asSource.size() >= kMaxRememberedSources)
            m_asSource.clear();
        m_asSource.insert(target);
        return source;
    }
    // The store's reserve of the disk goes before any variant: none is kept below it.
    if (!m_server.filesHaveRoomFor(data.size())) {
        if (!m_loggedNoRoom.exchange(true))
            qCWarning(lcVariants).noquote() << "variants not kept: the disk is down to the store's reserve";
        return {};
    }
    m_loggedNoRoom = false;
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(lcVariants).noquote() << "cannot keep the variant" << name;
        return {};
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ++m_made;
    {
        std::lock_guard lock(m_mutex);
        keep(target, data.size());
        evictOver(target);
    }
    return target;
}

void FileVariantService::refuseSource(const QString &name, const QSize &size)
{
    qCInfo(lcVariants).noquote() << "no variant of" << name << QStringLiteral("(%1 x %2)").arg(size.width()).arg(size.height())
                                 << "- more than" << m_limits.maxSourcePixels << "pixels to decode, or no picture";
}

} // namespace lumora
