#include "FontConfiguration.h"

#include "../Bundle.h"
#include "FontRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <thread>

namespace platform {

namespace {

// The main bundle the configuration was loaded for (written while loading, read only after).
QString &loadedBundle()
{
    static QString bundle;
    return bundle;
}

QString bundleFonts() { return loadedBundle() + QStringLiteral("/Fonts"); }

// The bundle's font files (canonical paths) and their families, as fontconfig's cache gives them;
// written once while the configuration is loaded, read only after.
QHash<QString, QString> &bundleFamilies()
{
    static QHash<QString, QString> families;
    return families;
}

std::optional<QString> bundleFamilyOf(const QString &path)
{
    const auto it = bundleFamilies().constFind(QFileInfo(path).canonicalFilePath());
    if (it == bundleFamilies().constEnd())
        return std::nullopt;
    return *it;
}

void recordBundleFamilies(FcConfig *config, const QByteArray &folder)
{
    const FcFontSet *fonts = FcConfigGetFonts(config, FcSetApplication);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8 *file = nullptr, *family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch
            || FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch)
            continue;
        const QByteArray path(reinterpret_cast<const char *>(file));
        if (path.startsWith(folder + '/'))
            bundleFamilies().insert(QFileInfo(QFile::decodeName(path)).canonicalFilePath(),
                                    QString::fromUtf8(reinterpret_cast<const char *>(family)));
    }
}

// The build's cache of the bundle's fonts as the last cache folder: were it missing or out of
// date, fontconfig would read the fonts and write their cache where it writes any other.
void addBundleFontCache(FcConfig *config)
{
    const QString cache = loadedBundle() + QStringLiteral("/FontCache");
    if (!QFileInfo(cache).isDir())
        return;
    const QByteArray text = QStringLiteral("<fontconfig><cachedir>%1</cachedir></fontconfig>").arg(cache.toHtmlEscaped()).toUtf8();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(text.constData()), FcTrue);
}

bool holdsBundleFonts(FcConfig *config, const QByteArray &folder)
{
    const FcFontSet *fonts = FcConfigGetFonts(config, FcSetApplication);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch
            && QByteArray(reinterpret_cast<const char *>(file)).startsWith(folder + '/'))
            return true;
    }
    return false;
}

// The bundle's fonts as application fonts, where the font database itself would add them, after
// the machine's fonts (which decides the order of equally good fallbacks).
void addBundleFonts(FcConfig *config)
{
    const QString folder = bundleFonts();
    if (!QFileInfo(folder).isDir())
        return;
    const QByteArray path = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    if (!holdsBundleFonts(config, path))
        FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8 *>(path.constData()));
}

bool load(const QString &bundle)
{
    loadedBundle() = bundle;
    bundleFamilies().clear();
    FcConfig *config = FcConfigCreate();
    if (!config)
        return false;
    // The machine's own configuration, with the user's and the system's rules and font folders,
    // as fontconfig itself loads it.
    bool ok = FcConfigParseAndLoad(config, nullptr, FcTrue);
    if (ok)
        addBundleFontCache(config);
    // The font folders are read from their caches.
    ok = ok && FcConfigBuildFonts(config);
    if (ok) {
        // Without a cache folder fontconfig would fall back to one of its own; it is left to do so.
        FcStrList *cacheDirs = FcConfigGetCacheDirs(config);
        ok = cacheDirs && FcStrListNext(cacheDirs);
        if (cacheDirs)
            FcStrListDone(cacheDirs);
    }
    if (ok) {
        addBundleFonts(config);
        recordBundleFamilies(config, QFile::encodeName(QFileInfo(bundleFonts()).absoluteFilePath()));
    }
    // Current now holds a reference of its own.
    ok = ok && FcConfigSetCurrent(config);
    FcConfigDestroy(config);
    return ok;
}

// A load begun before the application object, on a thread of its own, while the main thread
// makes the application object (loading the platform's plugin and what it links); the
// application object waits for it before anything can ask fontconfig for a font.
class BackgroundLoad {
public:
    static BackgroundLoad &shared()
    {
        static BackgroundLoad load;
        return load;
    }

    // Main thread, before the application object.
    void begin()
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable() || m_outcome)
            return;
        m_thread = std::thread([this] { run(); });
    }

    bool begun()
    {
        std::lock_guard lock(m_mutex);
        return m_thread.joinable() || m_outcome;
    }

    // The load's outcome and the bundle it was made for, once its thread has ended. Main thread.
    std::pair<bool, QString> outcome()
    {
        join();
        std::lock_guard lock(m_mutex);
        return m_outcome.value_or(std::pair<bool, QString>{false, QString()});
    }

    ~BackgroundLoad() { join(); }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    void run()
    {
        const QString bundle = Bundle::mainPathOfProcess();
        const bool loaded = load(bundle);
        // The app registers the bundle's fonts first thing: their files are read here.
        if (loaded && QFileInfo(bundleFonts()).isDir())
            FontRegistry::readAhead(bundleFonts(), bundleFamilyOf);
        std::lock_guard lock(m_mutex);
        m_outcome.emplace(loaded, bundle);
    }

    std::mutex m_mutex;
    std::thread m_thread;
    std::optional<std::pair<bool, QString>> m_outcome;
};

bool installOnce()
{
    if (BackgroundLoad::shared().begun()) {
        const auto [loaded, bundle] = BackgroundLoad::shared().outcome();
        // Made for the bundle the application object names, or made again for that one.
        if (bundle == Bundle::main().bundlePath())
            return loaded;
    }
    return load(Bundle::main().bundlePath());
}

// Programs without a graphical application object (the server, tools) draw no text: they never
// pay for the configuration.
void installForGraphicalApplications()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application || !FontConfiguration::install())
        return;
    // Removing an application font makes the font database drop every application font from
    // fontconfig before it lists the fonts again; the bundle's are put back at once (on the
    // thread that removed the font, under the font database's lock), unless the application is
    // being taken down (which removes them all).
    QObject::connect(
        application, &QGuiApplication::fontDatabaseChanged, application,
        [] {
            if (!QCoreApplication::closingDown())
                addBundleFonts(FcConfigGetCurrent());
        },
        Qt::DirectConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installForGraphicalApplications)

void FontConfiguration::beginLoading()
{
    if (!QCoreApplication::instance())
        BackgroundLoad::shared().begin();
}

bool FontConfiguration::install()
{
    static const bool installed = installOnce();
    return installed;
}

std::optional<QString> FontConfiguration::familyOfFontFile(const QString &path)
{
    if (!install())
        return std::nullopt;
    return bundleFamilyOf(path);
}

} // namespace platform
