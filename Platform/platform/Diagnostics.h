#pragma once

#include <platform/PlatformExport.h>

#include <QString>

#include <functional>

namespace platform PLATFORM_EXPORT {

// Problems the platform meets and handles on its own that someone must be able to read later
// (a damaged file it moved aside): they go to the sink the app installs (its log). Without a
// sink they are written as Qt warnings and the last few are kept, to be handed to the sink
// when it comes. Callable from any thread; the sink runs on the reporting thread (the kept
// reports on the installing one).
void reportProblem(const QString &text);
// Empty: back to Qt warnings.
void setProblemSink(std::function<void(const QString &)> sink);

} // namespace platform
