#include "QStringPrinter.h"

#include <platform/Bundle.h>
#include <platform/ui/FontConfiguration.h>
#include <platform/ui/FontRegistry.h>
#include <platform/ui/Style.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <fontconfig/fontconfig.h>

#include <memory>

using namespace platform;

namespace {

using Config = std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)>;
using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

QString text(const FcChar8 *s) { return QString::fromUtf8(reinterpret_cast<const char *>(s)); }

QString bundleFonts() { return Bundle::main().bundlePath() + QStringLiteral("/Fonts"); }

int applicationFontCount()
{
    const FcFontSet *set = FcConfigGetFonts(nullptr, FcSetApplication);
    return set ? set->nfont : 0;
}

QSet<QString> fontFiles(FcConfig *config)
{
    QSet<QString> out;
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
    Pattern all(FcPatternCreate(), FcPatternDestroy);
    FcFontSet *set = FcFontList(config, all.get(), objects);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            out.insert(text(file));
    }
    if (set)
        FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    return out;
}

QString defaultLanguage()
{
    Pattern dummy(FcPatternCreate(), FcPatternDestroy);
    FcDefaultSubstitute(dummy.get());
    FcChar8 *lang = nullptr;
    return FcPatternGetString(dummy.get(), FC_LANG, 0, &lang) == FcResultMatch ? text(lang) : QString();
}

// The family a request gets for a family (empty: for none, Qt's default font), its first after
// the configuration's substitutions.
QString resolvedFamily(FcConfig *config, const QString &family = {})
{
    Pattern p(FcPatternCreate(), FcPatternDestroy);
    const QByteArray name = family.toUtf8();
    if (!family.isEmpty())
        FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    const QByteArray lang = defaultLanguage().toUtf8();
    if (!lang.isEmpty())
        FcPatternAddString(p.get(), FC_LANG, reinterpret_cast<const FcChar8 *>(lang.constData()));
    FcConfigSubstitute(config, p.get(), FcMatchPattern);
    FcDefaultSubstitute(p.get());
    FcChar8 *first = nullptr;
    return FcPatternGetString(p.get(), FC_FAMILY, 0, &first) == FcResultMatch ? text(first) : QString();
}

// The fallback families, asked as Qt asks them for a family, a slant and a script's language.
QStringList fallbacks(FcConfig *config, const QString &family, bool italic, const QByteArray &lang)
{
    Pattern p(FcPatternCreate(), FcPatternDestroy);
    const QByteArray name = family.toUtf8();
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcPatternAddInteger(p.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcLangSet *langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8 *>(lang.constData()));
    FcPatternAddLangSet(p.get(), FC_LANG, langs);
    FcLangSetDestroy(langs);
    FcConfigSubstitute(config, p.get(), FcMatchPattern);
    FcDefaultSubstitute(p.get());
    FcResult result = FcResultMatch;
    FcFontSet *sorted = FcFontSort(config, p.get(), FcFalse, nullptr, &result);
    QStringList out;
    for (int i = 0; sorted && i < sorted->nfont; ++i) {
        FcChar8 *f = nullptr;
        if (FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &f) == FcResultMatch && !out.contains(text(f)))
            out.append(text(f));
    }
    if (sorted)
        FcFontSetDestroy(sorted);
    return out;
}

// What a font engine takes from the configuration for a request: the file and how to draw it.
QString engineSettings(FcConfig *config, const QByteArray &family, const QByteArray &file, double pixelSize, int weight)
{
    Pattern p(FcPatternCreate(), FcPatternDestroy);
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    if (!file.isEmpty())
        FcPatternAddString(p.get(), FC_FILE, reinterpret_cast<const FcChar8 *>(file.constData()));
    FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, pixelSize);
    FcPatternAddInteger(p.get(), FC_WEIGHT, weight);
    FcConfigSubstitute(config, p.get(), FcMatchPattern);
    FcDefaultSubstitute(p.get());
    FcResult result = FcResultMatch;
    Pattern match(FcFontMatch(config, p.get(), &result), FcPatternDestroy);
    if (!match)
        return QStringLiteral("no match");
    FcChar8 *matched = nullptr;
    FcPatternGetString(match.get(), FC_FILE, 0, &matched);
    QStringList out{matched ? text(matched) : QString()};
    for (const char *name : {FC_ANTIALIAS, FC_HINTING, FC_AUTOHINT, FC_EMBOLDEN, FC_EMBEDDED_BITMAP}) {
        FcBool b = FcFalse;
        out << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(FcPatternGetBool(match.get(), name, 0, &b) == FcResultMatch ? int(b) : -1);
    }
    for (const char *name : {FC_HINT_STYLE, FC_RGBA, FC_LCD_FILTER}) {
        int i = 0;
        out << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(FcPatternGetInteger(match.get(), name, 0, &i) == FcResultMatch ? i : -1);
    }
    FcMatrix *m = nullptr;
    if (FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &m) == FcResultMatch && m)
        out << QStringLiteral("matrix=%1,%2,%3,%4").arg(m->xx).arg(m->xy).arg(m->yx).arg(m->yy);
    return out.join(QLatin1Char(' '));
}

} // namespace

// The platform's own configuration stands in for the machine's: it must give every request the
// font files, fallbacks and drawing settings the machine's configuration gives, or text would be
// drawn differently. (Made again by Platform/fontconfig/make_fonts_conf.py when fonts change.)
TEST(FontConfiguration, GivesTheFontsFallbacksAndSettingsOfTheMachinesConfiguration)
{
    ASSERT_TRUE(FontConfiguration::install());
    FcConfig *ours = FcConfigGetCurrent();
    const Config machine(FcInitLoadConfigAndFonts(), FcConfigDestroy);
    ASSERT_TRUE(machine);
    ASSERT_NE(ours, machine.get());
    // The app's own fonts, which ours holds from the start, as the app would add them.
    ASSERT_TRUE(QFileInfo(bundleFonts()).isDir());
    FcConfigAppFontAddDir(machine.get(), reinterpret_cast<const FcChar8 *>(QFile::encodeName(bundleFonts()).constData()));

    const QSet<QString> files = fontFiles(machine.get());
    EXPECT_EQ(fontFiles(ours), files);
    EXPECT_EQ(resolvedFamily(ours), resolvedFamily(machine.get()));

    // The families the platform draws with, and the generic ones Qt asks for.
    QStringList families = systemFont(17).families();
    families << QStringLiteral("sans-serif") << QStringLiteral("serif") << QStringLiteral("monospace")
             << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    families.removeDuplicates();
    QList<QByteArray> languages{defaultLanguage().toUtf8()};
    FcStrList *all = FcStrListCreate(FcGetLangs());
    while (FcChar8 *lang = FcStrListNext(all))
        languages.append(QByteArray(reinterpret_cast<const char *>(lang)));
    FcStrListDone(all);
    ASSERT_GT(languages.size(), 100);

    int differences = 0;
    for (const QString &family : std::as_const(families))
        EXPECT_EQ(resolvedFamily(ours, family), resolvedFamily(machine.get(), family)) << family.toStdString();
    for (const QString &family : std::as_const(families)) {
        for (const QByteArray &lang : std::as_const(languages)) {
            for (const bool italic : {false, true}) {
                const QStringList expected = fallbacks(machine.get(), family, italic, lang);
                if (fallbacks(ours, family, italic, lang) != expected && ++differences <= 5)
                    ADD_FAILURE() << "fallbacks of " << family.toStdString() << " for " << lang.toStdString()
                                  << (italic ? " (italic)" : "") << " differ; expected " << expected.join(',').toStdString()
                                  << ", got " << fallbacks(ours, family, italic, lang).join(',').toStdString();
            }
        }
    }
    QList<QPair<QByteArray, QByteArray>> requests;
    for (const QString &family : std::as_const(families))
        requests.append({family.toUtf8(), {}});
    for (const QString &file : files)
        requests.append({QByteArray(), file.toUtf8()});
    for (const auto &[family, file] : std::as_const(requests)) {
        for (const double size : {7.0, 10.0, 12.0, 13.0, 14.0, 15.0, 16.0, 17.0, 18.0, 20.0, 24.0, 28.0, 36.0}) {
            for (const int weight : {FC_WEIGHT_LIGHT, FC_WEIGHT_REGULAR, FC_WEIGHT_MEDIUM, FC_WEIGHT_BOLD}) {
                const QString expected = engineSettings(machine.get(), family, file, size, weight);
                const QString got = engineSettings(ours, family, file, size, weight);
                if (got != expected && ++differences <= 10)
                    ADD_FAILURE() << "a request for " << (file.isEmpty() ? family : file).toStdString() << " at " << size
                                  << " px, weight " << weight << " gives " << got.toStdString() << "; expected "
                                  << expected.toStdString();
            }
        }
    }
    EXPECT_EQ(differences, 0);
}

// The main bundle's fonts are in the font database from the start, read from the cache the build
// made: registering them (as the app does at launch) finds them there and adds nothing, which
// would read each file again and make the font database drop every font engine it has made.
TEST(FontConfiguration, TheBundlesFontsAreRegisteredWithoutBeingAddedAgain)
{
    ASSERT_TRUE(FontConfiguration::install());
    ASSERT_TRUE(QFileInfo(bundleFonts()).isDir());
    FontRegistry::unregisterAll();
    const int added = applicationFontCount();
    EXPECT_EQ(FontConfiguration::familyOfFontFile(bundleFonts() + QStringLiteral("/Corvan-Regular.ttf")),
              std::optional<QString>(QStringLiteral("Corvan")));
    EXPECT_FALSE(FontConfiguration::familyOfFontFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")).has_value());

    EXPECT_EQ(FontRegistry::registerFontsInFolder(bundleFonts()),
              (QStringList{"Corvan-Blod-Bold", "Corvan-Light", "Corvan-Regular"}));
    EXPECT_EQ(applicationFontCount(), added);
    const std::optional<QFont> regular = FontRegistry::fontWithName(QStringLiteral("Corvan-Regular"), 16);
    const std::optional<QFont> bold = FontRegistry::fontWithName(QStringLiteral("Corvan-Blod-Bold"), 16);
    const std::optional<QFont> light = FontRegistry::fontWithName(QStringLiteral("Corvan-Light"), 16);
    ASSERT_TRUE(regular && bold && light);
    EXPECT_EQ(QFontInfo(*regular).family(), QStringLiteral("Corvan"));
    EXPECT_EQ(QFontInfo(*regular).weight(), QFont::Normal);
    EXPECT_EQ(QFontInfo(*bold).family(), QStringLiteral("Corvan"));
    EXPECT_EQ(QFontInfo(*bold).weight(), QFont::Bold);
    EXPECT_EQ(QFontInfo(*light).family(), QStringLiteral("Corvan"));
    EXPECT_EQ(QFontInfo(*light).weight(), QFont::Light);

    // Forgotten by the registry, still in the font database.
    FontRegistry::unregisterAll();
    EXPECT_FALSE(FontRegistry::fontWithName(QStringLiteral("Corvan-Regular"), 16).has_value());
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Corvan")));

    // Removing another application font makes the font database take every application font out
    // of fontconfig and list the fonts again: the bundle's stay.
    const QString dejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(QFileInfo::exists(dejaVu));
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::copy(dejaVu, dir.filePath(QStringLiteral("other.ttf"))));
    ASSERT_TRUE(FontRegistry::registerFontFile(dir.filePath(QStringLiteral("other.ttf"))).has_value());
    EXPECT_EQ(applicationFontCount(), added + 1);
    FontRegistry::unregisterAll();
    EXPECT_EQ(applicationFontCount(), added);
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Corvan")));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Corvan"))).family(), QStringLiteral("Corvan"));
    EXPECT_EQ(FontRegistry::registerFontsInFolder(bundleFonts()).size(), 3);
    EXPECT_EQ(applicationFontCount(), added);
    FontRegistry::unregisterAll();
}
