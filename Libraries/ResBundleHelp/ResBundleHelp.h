#pragma once

#include <platform/Bundle.h>

#include <QImage>
#include <QString>

#include <optional>

// Finds the resource bundle a shared library keeps its pictures in, whether the library is
// linked into the app (<app>/<key>.bundle) or shipped as a framework inside it
// (<app>/Frameworks/<key>.framework/<key>.bundle). Nothing is cached.

// The bundle of the key, looked up in that order; none when neither place holds one.
std::optional<platform::Bundle> getCurrentBundleWithKey(const QString &key);

// A picture of the key's bundle by name; with no such bundle, the app bundle's picture of that
// name. The platform's named-picture rules pick the scale variant and the file type, so the
// type is not used. A null image when there is none.
QImage bundleKey(const QString &key, const QString &imageName);
QImage bundleKey(const QString &key, const QString &imageName, const QString &type);
