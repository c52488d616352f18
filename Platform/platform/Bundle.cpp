#include "Bundle.h"

#include "Device.h"
#include "ImageFiles.h"
#include "Paths.h"
#include "PlatformModules.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryFile>
#include <QStringDecoder>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex g_mainMutex;
QString g_mainPath;
std::mutex g_localizationMutex;
std::function<QString()> g_localizationSource;

// Parsed string tables by file path; a table is read once and then shared.
std::mutex g_imageMutex;
// Pictures by bundle path and name, as the phone keeps the pictures it has loaded by name; a
// name with no picture is kept as a null image, so asking again probes no files.
QHash<QString, QImage> g_images;

std::mutex g_tableMutex;
std::map<QString, std::shared_ptr<const QHash<QString, QString>>> g_tables;

std::shared_ptr<const QHash<QString, QString>> tableAt(const QString &path)
{
    std::lock_guard lock(g_tableMutex);
    auto it = g_tables.find(path);
    if (it != g_tables.end())
        return it->second;
    std::shared_ptr<const QHash<QString, QString>> table;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        auto parsed = Bundle::parseStringTable(file.readAll());
        if (parsed)
            table = std::make_shared<const QHash<QString, QString>>(std::move(*parsed));
    }
    g_tables.emplace(path, table);
    return table;
}

class TableParser {
public:
    explicit TableParser(QString text) : s(std::move(text)) {}

    std::optional<QHash<QString, QString>> parse()
    {
        QHash<QString, QString> out;
        for (;;) {
            if (!skipSpaceAndComments())
                return std::nullopt;
            if (i >= s.size())
                return out;
            auto key = token();
            if (!key || !skipSpaceAndComments())
                return std::nullopt;
            QString value;
            if (i < s.size() && s[i] == QLatin1Char('=')) {
                ++i;
                if (!skipSpaceAndComments())
                    return std::nullopt;
                auto v = token();
                if (!v || !skipSpaceAndComments())
                    return std::nullopt;
                value = *v;
            } else {
                value = *key; // "key"; alone means the key is its own text
            }
            if (i >= s.size() || s[i] != QLatin1Char(';'))
                return std::nullopt;
            ++i;
            out.insert(*key, value);
        }
    }

private:
    bool skipSpaceAndComments()
    {
        while (i < s.size()) {
            if (s[i].isSpace()) {
                ++i;
            } else if (s.mid(i, 2) == QLatin1String("//")) {
                while (i < s.size() && s[i] != QLatin1Char('\n'))
                    ++i;
            } else if (s.mid(i, 2) == QLatin1String("/*")) {
                const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
                if (end < 0)
                    return false;
                i = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    std::optional<QString> token()
    {
        if (i >= s.size())
            return std::nullopt;
        if (s[i] != QLatin1Char('"')) {
            const qsizetype start = i;
            while (i < s.size() && (s[i].isLetterOrNumber() || s[i] == QLatin1Char('_') ||
                                    s[i] == QLatin1Char('.') || s[i] == QLatin1Char('-')))
                ++i;
            if (i == start)
                return std::nullopt;
            return s.mid(start, i - start);
        }
        ++i;
        QString out;
        while (i < s.size()) {
            const QChar c = s[i++];
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (i >= s.size())
                return std::nullopt;
            const QChar e = s[i++];
            switch (e.unicode()) {
            case 'n': out += QLatin1Char('\n'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case '0': out += QChar(0); break;
            case 'u':
            case 'U': {
                if (i + 4 > s.size())
                    return std::nullopt;
                bool ok = false;
                const uint code = s.mid(i, 4).toUInt(&ok, 16);
                if (!ok)
                    return std::nullopt;
                out += QChar(char16_t(code));
                i += 4;
                break;
            }
            default: out += e; break; // \" \\ \' and any other escaped character
            }
        }
        return std::nullopt; // unterminated text
    }

    QString s;
    qsizetype i = 0;
};

// Pixels per point of a drawn picture: as many as the screens show (the sharpest of them), so
// a picture costs no more memory and drawing than the screen can use; without screens, the
// phone's.
qreal drawingScale()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::primaryScreen())
        return qMax<qreal>(1.0, qApp->devicePixelRatio());
    return Device::current().screen().scale;
}

// Vector pictures are drawn by a module of their own (Qt SVG), loaded the first time a picture
// is not among the drawn ones kept on disk: a launch that finds them all kept never loads it.
using RenderSvg = bool (*)(const QString *, double, const QSizeF *, QImage *);
RenderSvg svgRenderer()
{
    static const auto render = reinterpret_cast<RenderSvg>(
        moduleFunction(QStringLiteral("PlatformSvg"), "lumora_svg_render", QStringLiteral("vector pictures cannot be drawn")));
    return render;
}

// At the picture's own size, or filling `size` (points) when one is given; a null picture when
// the file cannot be drawn.
QImage renderSvg(const QString &path, qreal ratio, const QSizeF &size)
{
    QImage image;
    if (const RenderSvg render = svgRenderer())
        render(&path, ratio, &size, &image);
    return image;
}

// Drawn vector pictures kept on disk, so that a later start reads their pixels instead of
// parsing and drawing the files again (the first screen's pictures cost a few milliseconds of
// every launch). A kept file is named after what the pixels depend on: the source's path, size
// and modification time, the scale and the drawing library's version; a changed source gets a
// file of its own. Raw pixels behind a short header with their checksum; a file that does not
// match it is ignored (and drawn again). The files are not synced: one that lost its pixels to a
// crash fails the checksum.
namespace drawn {

constexpr quint32 kMagic = 0x4c505231; // format 1
struct Header {
    quint32 magic;
    qint32 width;
    qint32 height;
    qint32 bytesPerLine;
    double ratio;
    quint64 checksum; // of the pixel bytes
};

quint64 checksumOf(const QImage &image)
{
    return qHashBits(image.constBits(), size_t(image.sizeInBytes()), 0);
}

QString fileFor(const QString &svg, qreal ratio, const QSizeF &size)
{
    const QFileInfo info(svg);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QFile::encodeName(info.absoluteFilePath()));
    hash.addData(QByteArray::number(info.size()) + '\n');
    hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + '\n');
    hash.addData(QByteArray::number(ratio, 'g', 17) + '\n');
    if (!size.isEmpty())
        hash.addData(QByteArray::number(size.width(), 'g', 17) + 'x' + QByteArray::number(size.height(), 'g', 17) + '\n');
    hash.addData(QByteArray(qVersion()));
    return Paths::caches() + QStringLiteral("/com.lumora.drawn/") + QString::fromLatin1(hash.result().toHex())
           + QStringLiteral(".pixels");
}

QImage read(const QString &path, qreal ratio)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Header header{};
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header) || header.magic != kMagic
        || header.ratio != ratio || header.width <= 0 || header.height <= 0 || header.width > 16384
        || header.height > 16384)
        return {};
    QImage image(header.width, header.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != header.bytesPerLine
        || file.size() != qint64(sizeof header) + image.sizeInBytes())
        return {};
    if (file.read(reinterpret_cast<char *>(image.bits()), image.sizeInBytes()) != image.sizeInBytes()
        || checksumOf(image) != header.checksum)
        return {};
    image.setDevicePixelRatio(ratio);
    return image;
}

// Written beside and renamed into place: a reader never sees half a file.
void write(const QString &path, const QImage &image)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!Paths::ensureFolder(folder))
        return;
    QTemporaryFile file(folder + QStringLiteral("/XXXXXX.part"));
    if (!file.open())
        return;
    const Header header{kMagic,       image.width(), image.height(), int(image.bytesPerLine()), image.devicePixelRatio(),
                        checksumOf(image)};
    const qint64 size = qint64(sizeof header) + image.sizeInBytes();
    if (file.write(reinterpret_cast<const char *>(&header), sizeof header) + file.write(
            reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()) != size
        || !file.flush())
        return;
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) == 0)
        file.setAutoRemove(false);
}

} // namespace drawn

QImage drawSvg(const QString &path, const QSizeF &size)
{
    const qreal ratio = drawingScale();
    const QString kept = drawn::fileFor(path, ratio, size);
    QImage image = drawn::read(kept, ratio);
    if (!image.isNull())
        return image;
    image = renderSvg(path, ratio, size);
    if (!image.isNull())
        drawn::write(kept, image);
    return image;
}
} // namespace

Bundle::Bundle(QString path) : m_path(QDir::cleanPath(path)) {}

QString Bundle::mainPathOfProcess()
{
    const QByteArray named = qgetenv("LUMORA_BUNDLE");
    if (!named.isEmpty())
        return QString::fromLocal8Bit(named);
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath() + QStringLiteral("/Lumora.app");
}

Bundle Bundle::main()
{
    std::lock_guard lock(g_mainMutex);
    if (g_mainPath.isEmpty() && (!qEnvironmentVariableIsEmpty("LUMORA_BUNDLE") || QCoreApplication::instance()))
        g_mainPath = mainPathOfProcess();
    return Bundle(g_mainPath);
}

void Bundle::setMainPath(const QString &path)
{
    std::lock_guard lock(g_mainMutex);
    g_mainPath = path;
}

std::optional<Bundle> Bundle::bundleWithPath(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    return Bundle(path);
}

QString Bundle::pathForResource(const QString &name, const QString &type, const QString &subfolder) const
{
    if (!isValid() || name.isEmpty())
        return {};
    QString file = name;
    if (!type.isEmpty())
        file += (type.startsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) + type;
    QString path = m_path;
    if (!subfolder.isEmpty())
        path += QLatin1Char('/') + subfolder;
    path += QLatin1Char('/') + file;
    return QFileInfo::exists(path) ? path : QString();
}

QString Bundle::localizedString(const QString &key, const QString &defaultValue, const QString &table) const
{
    if (!isValid())
        return defaultValue;
    const QString name = table.isEmpty() ? QStringLiteral("Localizable") : table;
    if (const auto strings = tableAt(m_path + QLatin1Char('/') + name + QStringLiteral(".strings"))) {
        if (auto it = strings->constFind(key); it != strings->constEnd())
            return it.value();
    }
    // Then the table of the app's language folder, as a phone's bundle follows the app's language.
    std::function<QString()> source;
    {
        std::lock_guard lock(g_localizationMutex);
        source = g_localizationSource;
    }
    const QString language = source ? source() : QString();
    if (language.isEmpty() || language.contains(QLatin1Char('/')) || language.startsWith(QLatin1Char('.')))
        return defaultValue;
    if (const auto strings = tableAt(m_path + QLatin1Char('/') + language + QStringLiteral(".lproj/") + name + QStringLiteral(".strings"))) {
        if (auto it = strings->constFind(key); it != strings->constEnd())
            return it.value();
    }
    return defaultValue;
}

void Bundle::setPreferredLocalizationSource(std::function<QString()> source)
{
    std::lock_guard lock(g_localizationMutex);
    g_localizationSource = std::move(source);
}

QImage Bundle::imageNamed(const QString &name) const { return imageNamed(name, QSizeF()); }

QImage Bundle::imageNamed(const QString &name, const QSizeF &size) const
{
    if (!isValid() || name.isEmpty())
        return {};
    QString key = m_path + QLatin1Char('\n') + name;
    if (!size.isEmpty())
        key += QStringLiteral("\n%1x%2").arg(size.width()).arg(size.height());
    {
        std::lock_guard lock(g_imageMutex);
        if (const auto it = g_images.constFind(key); it != g_images.cend())
            return *it;
    }
    const QImage image = loadImage(name, size);
    std::lock_guard lock(g_imageMutex);
    // Another thread may have loaded it meanwhile: every caller gets the one kept first.
    auto it = g_images.constFind(key);
    if (it == g_images.cend())
        it = g_images.insert(key, image);
    return *it;
}

QImage Bundle::loadImage(const QString &name, const QSizeF &size) const
{
    const QStringList folders{m_path, m_path + QStringLiteral("/Assets")};
    for (const QString &folder : folders) {
        const std::pair<QString, qreal> bitmaps[] = {
            {QStringLiteral("@3x.png"), 3.0}, {QStringLiteral("@2x.png"), 2.0},
            {QStringLiteral(".png"), 1.0},    {QStringLiteral(".jpg"), 1.0}};
        for (const auto &[suffix, ratio] : bitmaps) {
            const QString path = folder + QLatin1Char('/') + name + suffix;
            if (!QFileInfo::exists(path))
                continue;
            QImage image = readImageFile(path);
            if (!image.isNull()) {
                image.setDevicePixelRatio(ratio);
                return image;
            }
        }
        const QString svg = folder + QLatin1Char('/') + name + QStringLiteral(".svg");
        if (QFileInfo::exists(svg)) {
            QImage image = drawSvg(svg, size);
            if (!image.isNull())
                return image;
        }
    }
    return {};
}

void Bundle::clearCaches()
{
    {
        std::lock_guard lock(g_tableMutex);
        g_tables.clear();
    }
    std::lock_guard lock(g_imageMutex);
    g_images.clear();
}

std::optional<QHash<QString, QString>> Bundle::parseStringTable(const QByteArray &data)
{
    QString text;
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                                   : QStringDecoder::Utf16BE);
        text = decoder(data.mid(2));
        if (decoder.hasError())
            return std::nullopt;
    } else {
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        text = decoder(data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data);
        if (decoder.hasError())
            return std::nullopt;
    }
    return TableParser(std::move(text)).parse();
}

} // namespace platform
