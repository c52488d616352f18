#include "KVSystemSettings.h"

#include <platform/Application.h>

QUrl appSettingsURL() { return platform::Application::openSettingsURL(); }

void openAppSettings()
{
    platform::Application::shared().openURL(appSettingsURL());
}
