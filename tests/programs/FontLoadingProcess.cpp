// What a graphical program's fonts are, with the font configuration loaded on a thread of its own
// while the application object is made (--early, as the app does) or by that object itself:
//   PlatformFontLoadingProcess [--early]
// It prints whether the configuration is installed, every font file fontconfig lists with its
// family, the family of each of the bundle's font files, the brand fonts registered (family,
// weight, slant), the families Qt resolves for the system font and a brand font, and a digest of
// text drawn with each; its tests compare the two ways.
#include <platform/Bundle.h>
#include <platform/ui/FontConfiguration.h>
#include <platform/ui/FontRegistry.h>
#include <platform/ui/Style.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>

namespace {

void print(const QString &line) { std::printf("%s\n", line.toUtf8().constData()); }

QString digestOfText(const QFont &font)
{
    QImage image(360, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(4, 40), QStringLiteral(u"Lumora 翻译 0123 ภาษา"));
    painter.end();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()), QCryptographicHash::Sha1).toHex());
}

} // namespace

int main(int argc, char **argv)
{
    const bool early = argc > 1 && std::strcmp(argv[1], "--early") == 0;
    if (early)
        platform::FontConfiguration::beginLoading();
    QGuiApplication application(argc, argv);
    print(QStringLiteral("installed %1").arg(platform::FontConfiguration::install()));

    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
    FcPattern *all = FcPatternCreate();
    FcFontSet *set = FcFontList(nullptr, all, objects);
    QStringList files;
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr, *family = nullptr;
        FcPatternGetString(set->fonts[i], FC_FILE, 0, &file);
        FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family);
        files << QStringLiteral("font %1 %2").arg(QString::fromUtf8(reinterpret_cast<const char *>(file)),
                                                  QString::fromUtf8(reinterpret_cast<const char *>(family)));
    }
    files.sort();
    for (const QString &line : std::as_const(files))
        print(line);
    if (set)
        FcFontSetDestroy(set);
    FcPatternDestroy(all);
    FcObjectSetDestroy(objects);

    const QString bundleFonts = platform::Bundle::main().bundlePath() + QStringLiteral("/Fonts");
    for (const QString &name : QDir(bundleFonts).entryList(QDir::Files, QDir::Name))
        print(QStringLiteral("bundle %1 %2").arg(name, platform::FontConfiguration::familyOfFontFile(bundleFonts + QLatin1Char('/') + name).value_or(QStringLiteral("-"))));

    const QFont system = platform::systemFont(17);
    print(QStringLiteral("system %1 %2").arg(QFontInfo(system).family(), digestOfText(system)));
    // The app registers the bundle's fonts first thing (read ahead when loaded early).
    for (const QString &name : platform::FontRegistry::registerFontsInFolder(bundleFonts)) {
        const QFont font = *platform::FontRegistry::fontWithName(name, 17);
        print(QStringLiteral("registered %1 %2 %3 %4").arg(name, font.family()).arg(font.weight()).arg(int(font.style())));
    }
    const std::optional<QFont> brand = platform::FontRegistry::fontWithName(QStringLiteral("Corvan-Regular"), 17);
    print(brand ? QStringLiteral("brand %1 %2").arg(QFontInfo(*brand).family(), digestOfText(*brand)) : QStringLiteral("brand -"));
    return 0;
}
