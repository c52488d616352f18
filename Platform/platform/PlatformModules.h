#pragma once

#include <QString>

class QLibrary;

namespace platform {

// The module lib<name>.so that the build places beside the platform library (else found by the
// system's search), as a QLibrary that loads it on its first resolve(). Kept for the process: the
// functions resolved from it stay in use. Any thread.
QLibrary *moduleBesidePlatform(const QString &name);

} // namespace platform
