#include "KVAppComposition.h"
#include "LumoraLauncher.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/FontConfiguration.h>

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    // Fonts are set up on a thread of their own while the application object is made.
    platform::FontConfiguration::beginLoading();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    // The lower layers' services are the composition root's, handed over before anything asks.
    KVAppComposition::makeProcessServices();
    const LumoraOptions options = parseLumoraOptions(QApplication::arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "Lumora: %s\n", qPrintable(options.error));
        return 2;
    }
    if (!options.helpText.isEmpty()) {
        std::fputs(qPrintable(options.helpText), stdout);
        return 0;
    }
    const int code = runLumora(options);
    // What the background queues still do (a picture going into the cache) ends before exit()
    // destroys what it uses.
    platform::finishBackgroundWork(std::chrono::seconds(5));
    return code;
}
