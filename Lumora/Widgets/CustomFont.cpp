/*
 * Looks up three fonts by fixed name in the platform's font registry; registerCustomFonts fills
 * that registry from the main bundle's folder, so it has to run before the lookups.
 */
#include "CustomFont.h"

#include <platform/Bundle.h>
#include <platform/ui/FontRegistry.h>

using platform::FontRegistry;

std::optional<QFont> vrRegularOfSize(double size)
{
    return FontRegistry::fontWithName(QLatin1String(kCustomFontRegular), size);
}

std::optional<QFont> vrBoldOfSize(double size)
{
    return FontRegistry::fontWithName(QLatin1String(kCustomFontBold), size);
}

std::optional<QFont> vrLightOfSize(double size)
{
    return FontRegistry::fontWithName(QLatin1String(kCustomFontLight), size);
}

QStringList registerCustomFonts()
{
    const platform::Bundle bundle = platform::Bundle::main();
    // An invalid bundle gives an empty list, without touching the registry.
    if (!bundle.isValid())
        return {};
    return FontRegistry::registerFontsInFolder(bundle.bundlePath() + QStringLiteral("/Fonts"));
}
