#pragma once

#include <QUrl>

// The address of this app's page in the device settings.
QUrl appSettingsURL();
// Opens that page when the system says it can; main thread.
void openAppSettings();
