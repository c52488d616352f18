#include "QStringPrinter.h"

#include <platform/Bundle.h>
#include <platform/ui/FontConfiguration.h>
#include <platform/ui/FontRegistry.h>
#include <platform/ui/Style.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMap>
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

// The files of the fonts listed, with their first family.
QMap<QString, QString> fontFiles(FcConfig *config)
{
    QMap<QString, QString> out;
    FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, nullptr);
    Pattern all(FcPatternCreate(), FcPatternDestroy);
    FcFontSet *set = FcFontList(config, all.get(), objects);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8 *file = nullptr, *family = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            out.insert(text(file), FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch ? text(family) : QString());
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
QStringList fallbacks(FcConfig *config, const QString &family, int slant, const QByteArray &lang, const char *styleHint = nullptr)
{
    Pattern p(FcPatternCreate(), FcPatternDestroy);
    const QByteArray name = family.toUtf8();
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcPatternAddInteger(p.get(), FC_SLANT, slant);
    if (!lang.isEmpty()) {
        FcLangSet *langs = FcLangSetCreate();
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8 *>(lang.constData()));
        FcPatternAddLangSet(p.get(), FC_LANG, langs);
        FcLangSetDestroy(langs);
    }
    if (styleHint) {
        FcValue hint;
        hint.type = FcTypeString;
        hint.u.s = reinterpret_cast<const FcChar8 *>(styleHint);
        FcPatternAddWeak(p.get(), FC_FAMILY, hint, FcTrue);
    }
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
QString engineSettings(FcConfig *config, const QByteArray &family, const QByteArray &file, double pixelSize = 0, int weight = -1)
{
    Pattern p(FcPatternCreate(), FcPatternDestroy);
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.constData()));
    if (!file.isEmpty())
        FcPatternAddString(p.get(), FC_FILE, reinterpret_cast<const FcChar8 *>(file.constData()));
    if (pixelSize > 0)
        FcPatternAddDouble(p.get(), FC_PIXEL_SIZE, pixelSize);
    if (weight >= 0)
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
    // The app's own fonts, which ours holds from the start, as the app would add them (read from
    // the build's cache, which is not the machine's to write).
    ASSERT_TRUE(QFileInfo(bundleFonts()).isDir());
    const QByteArray cache = QStringLiteral("<fontconfig><cachedir>%1/FontCache</cachedir></fontconfig>")
                                 .arg(Bundle::main().bundlePath().toHtmlEscaped())
                                 .toUtf8();
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(machine.get(), reinterpret_cast<const FcChar8 *>(cache.constData()), FcTrue));
    FcConfigAppFontAddDir(machine.get(), reinterpret_cast<const FcChar8 *>(QFile::encodeName(bundleFonts()).constData()));

    const QMap<QString, QString> files = fontFiles(machine.get());
    EXPECT_EQ(fontFiles(ours), files);
    EXPECT_EQ(resolvedFamily(ours), resolvedFamily(machine.get()));

    // The families the platform draws with (its system font's, the app's brand fonts'), the
    // generic ones Qt asks for, and Qt's default font.
    QStringList families = systemFont(17).families();
    families << QStringLiteral("Corvan") << QStringLiteral("sans-serif") << QStringLiteral("serif")
             << QStringLiteral("monospace") << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    families.removeDuplicates();
    QList<QByteArray> languages{defaultLanguage().toUtf8()};
    FcStrList *all = FcStrListCreate(FcGetLangs());
    while (FcChar8 *lang = FcStrListNext(all))
        languages.append(QByteArray(reinterpret_cast<const char *>(lang)));
    FcStrListDone(all);
    ASSERT_GT(languages.size(), 100);

    int differences = 0;
    auto compare = [&differences](const QString &what, const QString &got, const QString &expected) {
        if (got != expected && ++differences <= 10)
            ADD_FAILURE() << what.toStdString() << ": got " << got.toStdString() << "; expected " << expected.toStdString();
    };
    for (const QString &family : std::as_const(families)) {
        compare(QStringLiteral("the family %1 resolves to").arg(family), resolvedFamily(ours, family),
                resolvedFamily(machine.get(), family));
        for (int i = 0; i < languages.size(); ++i) {
            const QByteArray &lang = languages.at(i);
            for (const int slant : {FC_SLANT_ROMAN, FC_SLANT_ITALIC, FC_SLANT_OBLIQUE})
                compare(QStringLiteral("fallbacks of %1 for %2, slant %3").arg(family, QString::fromLatin1(lang)).arg(slant),
                        fallbacks(ours, family, slant, lang).join(','), fallbacks(machine.get(), family, slant, lang).join(','));
            if (i % 7)
                continue;
            for (const char *hint : {"sans-serif", "serif", "monospace", "cursive", "fantasy"})
                compare(QStringLiteral("fallbacks of %1 for %2, style %3").arg(family, QString::fromLatin1(lang), QLatin1String(hint)),
                        fallbacks(ours, family, FC_SLANT_ROMAN, lang, hint).join(','),
                        fallbacks(machine.get(), family, FC_SLANT_ROMAN, lang, hint).join(','));
        }
    }
    const QList<double> sizes{7, 10, 12, 13, 14, 15, 16, 17, 18, 20, 24, 28, 36};
    // A font engine's request: a family and its file at a size.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        for (const double size : sizes)
            compare(QStringLiteral("%1 at %2 px").arg(it.key()).arg(size),
                    engineSettings(ours, it.value().toUtf8(), it.key().toUtf8(), size),
                    engineSettings(machine.get(), it.value().toUtf8(), it.key().toUtf8(), size));
    }
    // A family alone (a fallback family is matched so), and at the sizes and weights of text.
    QStringList requested = files.values();
    requested += families;
    requested.removeDuplicates();
    for (const QString &family : std::as_const(requested)) {
        compare(family, engineSettings(ours, family.toUtf8(), {}), engineSettings(machine.get(), family.toUtf8(), {}));
        for (const double size : sizes) {
            for (const int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD, FC_WEIGHT_LIGHT})
                compare(QStringLiteral("%1 at %2 px, weight %3").arg(family).arg(size).arg(weight),
                        engineSettings(ours, family.toUtf8(), {}, size, weight),
                        engineSettings(machine.get(), family.toUtf8(), {}, size, weight));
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
