#include "FontRegistry.h"

#include "FontConfiguration.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QtEndian>

#include <mutex>

namespace platform {

namespace {

struct FontEntry {
    int id = -1; // the font database's id of an application font; -1: a font of the configuration
    QString family;
    QFont::Weight weight = QFont::Normal;
    QFont::Style style = QFont::StyleNormal;
};

// A font file read ahead of its registration: its PostScript name and entry.
struct ReadAhead {
    QString name;
    FontEntry entry;
};

struct FontRegistryState {
    std::mutex mutex;
    QHash<QString, FontEntry> byName;
    QHash<QString, ReadAhead> readAhead; // by the path as given; taken by its registration
};

FontRegistryState &fontRegistry()
{
    static FontRegistryState *r = new FontRegistryState;
    return *r;
}

quint16 u16(const QByteArray &d, qsizetype at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(d.constData() + at));
}

quint32 u32(const QByteArray &d, qsizetype at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(d.constData() + at));
}

// The bytes of a table of a single font's table directory (TrueType or CFF outlines).
QByteArray fontTable(const QByteArray &data, const char tag[4])
{
    if (data.size() < 12)
        return {};
    const quint16 numTables = u16(data, 4);
    if (12 + qsizetype(numTables) * 16 > data.size())
        return {};
    for (quint16 i = 0; i < numTables; ++i) {
        const qsizetype rec = 12 + qsizetype(i) * 16;
        if (data.mid(rec, 4) != QByteArray(tag, 4))
            continue;
        const qsizetype offset = u32(data, rec + 8), length = u32(data, rec + 12);
        if (offset + length > data.size())
            return {};
        return data.mid(offset, length);
    }
    return {};
}

} // namespace

std::optional<QString> FontRegistry::postScriptName(const QByteArray &data)
{
    const QByteArray table = fontTable(data, "name");
    if (table.size() < 6)
        return std::nullopt;
    const quint16 count = u16(table, 2);
    const quint16 storage = u16(table, 4);
    if (6 + qsizetype(count) * 12 > table.size())
        return std::nullopt;
    std::optional<QString> mac;
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype rec = 6 + qsizetype(i) * 12;
        const quint16 platformId = u16(table, rec), encodingId = u16(table, rec + 2);
        const quint16 nameId = u16(table, rec + 6), length = u16(table, rec + 8), offset = u16(table, rec + 10);
        if (nameId != 6 || qsizetype(storage) + offset + length > table.size())
            continue;
        const QByteArray bytes = table.mid(qsizetype(storage) + offset, length);
        if (platformId == 0 || (platformId == 3 && (encodingId == 1 || encodingId == 0 || encodingId == 10))) {
            QString s;
            for (qsizetype k = 0; k + 1 < bytes.size(); k += 2)
                s.append(QChar(u16(bytes, k)));
            if (!s.isEmpty())
                return s;
        } else if (platformId == 1 && encodingId == 0) {
            mac = QString::fromLatin1(bytes);
        }
    }
    if (mac && !mac->isEmpty())
        return mac;
    return std::nullopt;
}

namespace {

// What registering reads of a font file: its PostScript name, and its entry less the family and
// the font database's id. None when it cannot be read as a font.
std::optional<std::pair<QString, FontEntry>> readFontFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Mapped rather than read: only the few tables looked at here are paged in, and the font
    // database maps the file itself (a font registered from memory would keep a copy of it).
    // `data` is used only while the file is open.
    const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    const QByteArray data = mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size())
                                   : file.readAll();
    const std::optional<QString> name = FontRegistry::postScriptName(data);
    if (!name)
        return std::nullopt;
    FontEntry entry;
    // Weight and slant as the file states them (OS/2 usWeightClass and fsSelection).
    const QByteArray os2 = fontTable(data, "OS/2");
    if (os2.size() >= 64) {
        entry.weight = QFont::Weight(qBound(1, int(u16(os2, 4)), 1000));
        if (u16(os2, 62) & 0x1)
            entry.style = QFont::StyleItalic;
    }
    return std::pair{*name, entry};
}

// The .ttf and .otf files of a folder, in name order.
QStringList fontFilesIn(const QString &folder)
{
    QStringList out;
    const QDir dir(folder);
    // The suffix is compared here rather than through name filters: those are wildcard
    // patterns, and compiling them pulls the regular-expression engine and its JIT into every
    // launch only for this.
    for (const QString &f : dir.entryList(QDir::Files, QDir::Name)) {
        if (f.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive) || f.endsWith(QLatin1String(".otf"), Qt::CaseInsensitive))
            out.append(dir.filePath(f));
    }
    return out;
}

} // namespace

std::optional<QString> FontRegistry::registerFontFile(const QString &path)
{
    FontRegistryState &r = fontRegistry();
    {
        std::lock_guard lock(r.mutex);
        if (const auto ahead = r.readAhead.constFind(path); ahead != r.readAhead.constEnd()) {
            const ReadAhead read = *ahead;
            r.readAhead.erase(ahead);
            if (!r.byName.contains(read.name))
                r.byName.insert(read.name, read.entry);
            return read.name;
        }
    }
    std::optional<std::pair<QString, FontEntry>> read = readFontFile(path);
    if (!read)
        return std::nullopt;
    const QString name = read->first;
    FontEntry entry = read->second;
    {
        std::lock_guard lock(r.mutex);
        if (r.byName.contains(name))
            return name;
    }
    // A font of the font configuration's own folders (the main bundle's) is in the font database
    // already, read from fontconfig's cache; adding it again would read the file again and make
    // the font database drop every font engine it has made.
    if (const std::optional<QString> family = FontConfiguration::familyOfFontFile(path)) {
        entry.family = *family;
    } else {
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0)
            return std::nullopt;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            QFontDatabase::removeApplicationFont(id);
            return std::nullopt;
        }
        entry.id = id;
        entry.family = families.first();
    }
    std::lock_guard lock(r.mutex);
    if (r.byName.contains(name)) {
        if (entry.id >= 0)
            QFontDatabase::removeApplicationFont(entry.id);
        return name;
    }
    r.byName.insert(name, entry);
    return name;
}

void FontRegistry::readAhead(const QString &folder, const std::function<std::optional<QString>(const QString &)> &familyOf)
{
    for (const QString &path : fontFilesIn(folder)) {
        std::optional<std::pair<QString, FontEntry>> read = readFontFile(path);
        const std::optional<QString> family = read ? familyOf(path) : std::nullopt;
        if (!family)
            continue;
        read->second.family = *family;
        FontRegistryState &r = fontRegistry();
        std::lock_guard lock(r.mutex);
        r.readAhead.insert(path, ReadAhead{read->first, read->second});
    }
}

QStringList FontRegistry::registerFontsInFolder(const QString &folder)
{
    QStringList out;
    for (const QString &path : fontFilesIn(folder)) {
        if (const auto name = registerFontFile(path))
            out.append(*name);
    }
    return out;
}

std::optional<QFont> FontRegistry::fontWithName(const QString &postScriptName, double size)
{
    FontEntry entry;
    {
        FontRegistryState &r = fontRegistry();
        std::lock_guard lock(r.mutex);
        const auto it = r.byName.constFind(postScriptName);
        if (it == r.byName.constEnd())
            return std::nullopt;
        entry = *it;
    }
    QFont font(entry.family);
    font.setWeight(entry.weight);
    font.setStyle(entry.style);
    font.setPixelSize(qMax(1, qRound(size)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QStringList FontRegistry::registeredNames()
{
    FontRegistryState &r = fontRegistry();
    std::lock_guard lock(r.mutex);
    QStringList out = r.byName.keys();
    out.sort();
    return out;
}

void FontRegistry::unregisterAll()
{
    FontRegistryState &r = fontRegistry();
    std::lock_guard lock(r.mutex);
    for (const FontEntry &e : std::as_const(r.byName)) {
        if (e.id >= 0)
            QFontDatabase::removeApplicationFont(e.id);
    }
    r.byName.clear();
    r.readAhead.clear();
}

} // namespace platform
