#include "KVSystemSettings.h"

#include <platform/Application.h>

QUrl appSettingsURL() { return QUrl(QStringLiteral("app-settings:")); }

void openAppSettings()
{
    platform::Application::shared().openURL(appSettingsURL());
}
