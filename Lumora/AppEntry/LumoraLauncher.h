#pragma once

#include <QString>

namespace platform {
class Window;
}

// Options of the program's command line.
struct LumoraOptions {
    double quitAfterSeconds = -1; // --quit-after SECONDS
    QString screenshotPath;       // --screenshot FILE: the window as PNG, saved before quitting
    QString error;                // non-empty when the command line could not be read
};

LumoraOptions parseLumoraOptions(const QStringList &arguments);

// The phone-sized window the app draws in.
platform::Window *createPhoneWindow();

// Runs the app on an existing QApplication; answers the exit code.
int runLumora(const LumoraOptions &options);
