#include "LumoraLauncher.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumora"));
    QApplication::setApplicationVersion(QStringLiteral(LUMORA_VERSION));
    const LumoraOptions options = parseLumoraOptions(QApplication::arguments());
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "Lumora: %s\n", qPrintable(options.error));
        return 2;
    }
    return runLumora(options);
}
