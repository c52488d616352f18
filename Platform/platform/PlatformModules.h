#pragma once

#include <platform/PlatformExport.h>

#include <QString>
#include <QtGlobal>

class QLibrary;

namespace platform PLATFORM_EXPORT {

// The module lib<name>.so that the build places beside the platform library (else found by the
// system's search), as a QLibrary that loads it on its first resolve(). One per module, held by
// the platform for the process (never freed): the functions resolved from it stay in use. Any
// thread; resolve() from it under a once of the caller's (moduleFunction does it under its lock).
QLibrary *moduleBesidePlatform(const QString &name);

// The function `symbol` of that module, loading it on the first call; null when the module or
// the function cannot be found, which is reported once as `what` cannot be done, with the
// loader's reason. Any thread (callers keep the result in a function-local static).
QFunctionPointer moduleFunction(const QString &module, const char *symbol, const QString &what);

} // namespace platform
