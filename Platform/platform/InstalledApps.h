#pragma once

#include <platform/PlatformExport.h>

#include <QString>
#include <QStringList>

namespace platform PLATFORM_EXPORT {

// The URL schemes of the apps installed beside this one (a setting of the installation), without
// "://"; the platform's own maps app ("maps") is always there. Application::canOpenURL answers
// true for their addresses, and Application::openURL, without a handler, keeps such a request
// (openedURLs), logs it and answers true: those apps live outside this desktop, so only tests
// take them, through the handlers. Application::reset clears the list. Any thread.
void setInstalledURLSchemes(const QStringList &schemes);
QStringList installedURLSchemes();
bool isInstalledURLScheme(const QString &scheme);

} // namespace platform
