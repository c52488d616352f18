#include "ResBundleHelp.h"

std::optional<platform::Bundle> getCurrentBundleWithKey(const QString &key)
{
    const QString main = platform::Bundle::main().bundlePath();
    if (main.isEmpty() || key.isEmpty())
        return std::nullopt;
    if (auto bundle = platform::Bundle::bundleWithPath(QStringLiteral("%1/%2.bundle").arg(main, key)))
        return bundle;
    return platform::Bundle::bundleWithPath(QStringLiteral("%1/Frameworks/%2.framework/%3.bundle").arg(main, key, key));
}

QImage bundleKey(const QString &key, const QString &imageName)
{
    return bundleKey(key, imageName, QStringLiteral("png"));
}

QImage bundleKey(const QString &key, const QString &imageName, const QString &)
{
    // The platform loads named pictures from a given bundle, so this is the road taken; without
    // the bundle it searches the app bundle.
    const auto bundle = getCurrentBundleWithKey(key);
    return bundle ? bundle->imageNamed(imageName) : platform::Bundle::main().imageNamed(imageName);
}
