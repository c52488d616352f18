#include "LumoraLauncher.h"

#include "CustomFont.h"
#include "KVAccountManager.h"
#include "KVFaceTimeManager.h"
#include "KVLoggerManager.h"

#include <platform/Device.h>
#include <platform/DispatchQueue.h>
#include <platform/ui/Window.h>

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

LumoraOptions parseLumoraOptions(const QStringList &arguments)
{
    LumoraOptions options;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lumora: calls and chats with human interpreters"));
    parser.addHelpOption();
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                       QStringLiteral("Quit after SECONDS."), QStringLiteral("SECONDS"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save the window as PNG to FILE before quitting."),
                                        QStringLiteral("FILE"));
    parser.addOption(quitAfter);
    parser.addOption(screenshot);
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        options.quitAfterSeconds = parser.value(quitAfter).toDouble(&ok);
        if (!ok || options.quitAfterSeconds < 0)
            options.error = QStringLiteral("--quit-after needs a number of seconds");
    }
    options.screenshotPath = parser.value(screenshot);
    return options;
}

platform::Window *createPhoneWindow()
{
    // The phone's screen, sized from the device metrics, with a plain screen as root until the
    // app shell installs its own.
    auto *window = new platform::Window;
    window->setRootViewController(new platform::ViewController);
    platform::Window::setAppDelegateWindow(window);
    return window;
}

int runLumora(const LumoraOptions &options)
{
    KVLoggerManager::startServer();
    // What the lower layers ask of the higher ones is installed before anything runs: the file
    // layout asks the account manager for the current user, the parser asks the call module
    // whether the call screen shows.
    KVAccountManager::sharedManager();
    KVFaceTimeManager::sharedManager();
    registerCustomFonts();
    platform::Window *window = createPhoneWindow();
    window->makeKeyAndVisible();

    int exitCode = 0;
    auto finish = [&] {
        if (!options.screenshotPath.isEmpty()) {
            if (!window->grab().save(options.screenshotPath, "PNG")) {
                std::fprintf(stderr, "Lumora: could not write %s\n", qPrintable(options.screenshotPath));
                exitCode = 1;
            }
        }
        QCoreApplication::exit(exitCode);
    };
    if (options.quitAfterSeconds >= 0)
        platform::mainQueue().after(options.quitAfterSeconds, finish);
    const int loopCode = QApplication::exec();
    delete window;
    return exitCode ? exitCode : loopCode;
}
