#include "FontConfiguration.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

namespace platform {

namespace {

bool parse(FcConfig *config)
{
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE") && qEnvironmentVariableIsEmpty("FONTCONFIG_PATH")) {
        QFile own(QStringLiteral(":/platform/fonts.conf"));
        if (own.open(QIODevice::ReadOnly)) {
            const QByteArray text = own.readAll();
            return FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(text.constData()), FcTrue);
        }
    }
    // The file fontconfig itself starts from, with what it includes.
    return FcConfigParseAndLoad(config, nullptr, FcTrue);
}

bool load()
{
    FcConfig *config = FcConfigCreate();
    if (!config)
        return false;
    // The font folders are read from their caches.
    bool ok = parse(config) && FcConfigBuildFonts(config);
    if (ok) {
        // Without a cache folder fontconfig would fall back to one of its own; it is left to do so.
        FcStrList *cacheDirs = FcConfigGetCacheDirs(config);
        ok = cacheDirs && FcStrListNext(cacheDirs);
        if (cacheDirs)
            FcStrListDone(cacheDirs);
    }
    // Current now holds a reference of its own.
    ok = ok && FcConfigSetCurrent(config);
    FcConfigDestroy(config);
    return ok;
}

// Programs without a graphical application object (the server, tools) draw no text: they never
// pay for the configuration.
void installForGraphicalApplications()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        FontConfiguration::install();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installForGraphicalApplications)

bool FontConfiguration::install()
{
    static const bool installed = load();
    return installed;
}

} // namespace platform
