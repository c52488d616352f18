#include "KVSystemSettings.h"

#include <platform/Application.h>

QUrl appSettingsURL() { return platform::Application::openSettingsURL(); }

void openAppSettings()
{
    platform::Application &app = platform::Application::shared();
    // Asked first: an address nothing can open is not handed to the system.
    if (app.canOpenURL(appSettingsURL()))
        app.openURL(appSettingsURL());
}
