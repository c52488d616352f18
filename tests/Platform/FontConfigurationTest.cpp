#include "ChildProcess.h"
#include "QStringPrinter.h"

#include <platform/Bundle.h>
#include <platform/ui/FontConfiguration.h>
#include <platform/ui/FontRegistry.h>
#include <platform/ui/Style.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QCoreApplication>
#include <QDir>
#include <QMap>
#include <QStandardPaths>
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

// The platform loads the machine's configuration itself (with the bundle's fonts added): every
// request must get the font files, fallbacks and drawing settings fontconfig's own load gives,
// or text would be drawn differently from the rest of the machine.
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

namespace {

// The same format the program gives its own matches (tests/programs/FontAnswersProcess.cpp).
constexpr char kSettingsFormat[] = "%{family[0]}|%{file}|%{antialias}|%{hinting}|%{hintstyle}|%{autohint}|%{rgba}|%{lcdfilter}|%{embeddedbitmap}";

QString runToEnd(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    testsupport::ChildProcess process;
    if (!process.start(program, arguments, environment)) {
        ADD_FAILURE() << process.errorString().toStdString();
        return {};
    }
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        return {};
    }
    EXPECT_FALSE(process.crashed()) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ' ' << arguments.join(' ').toStdString();
    return QString::fromUtf8(process.readAllOutput());
}

// fontconfig's own answers (fc-match) in an environment.
class FcMatch {
public:
    explicit FcMatch(QProcessEnvironment environment)
        : m_program(QStandardPaths::findExecutable(QStringLiteral("fc-match"))), m_environment(std::move(environment))
    {
    }
    bool found() const { return !m_program.isEmpty(); }

    QString ask(const QString &pattern, const char *format, bool sorted = false) const
    {
        QStringList arguments{QStringLiteral("--format=%1").arg(QLatin1String(format)), pattern};
        if (sorted)
            arguments.prepend(QStringLiteral("--sort"));
        return runToEnd(m_program, arguments, m_environment);
    }

    // The family fontconfig draws the character with for a request of the family, as a font
    // engine falls back: the first font of fontconfig's sorted list for the family (and the
    // character's language, when it has one of its own) that has the character; the family's
    // own match when none has it (its missing glyph is drawn).
    QString drawingFamily(const QString &family, char32_t c, const QString &language) const
    {
        // Commas and colons in a family name would be read as pattern syntax; the families
        // asked here have none.
        // A family whose own font is fixed-pitch (a monospaced font, or a colour emoji font, which
        // says it is one) gets its fallbacks asked with the generic "monospace" after it, as the
        // font engine asks them.
        const bool fixedPitch = ask(family, "%{spacing}").toInt() >= FC_MONO;
        const QString families = fixedPitch ? family + QStringLiteral(",monospace") : family;
        const QString pattern = language.isEmpty() ? families : families + QStringLiteral(":lang=") + language;
        const QStringList fonts = ask(pattern, "%{family[0]}\\t%{charset}\\n", true).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &font : fonts) {
            const QStringList fields = font.split(QLatin1Char('\t'));
            for (const QString &range : fields.value(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                const QStringList ends = range.split(QLatin1Char('-'));
                const uint first = ends.first().toUInt(nullptr, 16);
                const uint last = ends.last().toUInt(nullptr, 16);
                if (first <= uint(c) && uint(c) <= last)
                    return fields.first();
            }
        }
        return ask(family, "%{family[0]}");
    }

private:
    QString m_program;
    QProcessEnvironment m_environment;
};

} // namespace

// What the app draws with, its configuration loaded as the app loads it, is what fontconfig itself
// (fc-match) answers on this machine: the family of a request, the fallbacks for Chinese, Thai and
// emoji, the file and drawing settings. Again with a font and rules of the user's own (in a
// user font folder and configuration of a temporary home): a font installed after the build, the
// user's aliases and drawing settings.
TEST(FontConfiguration, TheAppGetsWhatFontconfigAnswersWithTheUsersFontsAndRules)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/PlatformFontAnswersProcess");
    QProcessEnvironment machine = QProcessEnvironment::systemEnvironment();
    machine.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    machine.remove(QStringLiteral("FONTCONFIG_FILE"));
    machine.remove(QStringLiteral("FONTCONFIG_PATH"));
    ASSERT_TRUE(FcMatch(machine).found()) << "fc-match (Debian's fontconfig) is needed";

    // The user's home: a copy of the machine's sans-serif font under a family of its own (a
    // rule of the user's names it so as fontconfig scans it), which the user prefers for Arial
    // and draws with sub-pixels in BGR order and full hinting.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString extraFamily = QStringLiteral("Lumora Test Extra");
    const QString source = FcMatch(machine).ask(QStringLiteral("sans-serif"), "%{file}");
    ASSERT_TRUE(QFileInfo::exists(source)) << source.toStdString();
    const QString fontFolder = home.filePath(QStringLiteral("data/fonts"));
    const QString extraFile = fontFolder + QStringLiteral("/extra.") + QFileInfo(source).suffix();
    ASSERT_TRUE(QDir().mkpath(fontFolder));
    ASSERT_TRUE(QFile::copy(source, extraFile));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("config/fontconfig"))));
    QFile rules(home.filePath(QStringLiteral("config/fontconfig/fonts.conf")));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write(QStringLiteral(R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="scan">
    <test name="file"><string>%1</string></test>
    <edit name="family" mode="assign" binding="same"><string>%2</string></edit>
  </match>
  <alias binding="same"><family>Arial</family><prefer><family>%2</family></prefer></alias>
  <match target="font">
    <test name="family"><string>%2</string></test>
    <edit name="rgba" mode="assign"><const>bgr</const></edit>
    <edit name="hintstyle" mode="assign"><const>hintfull</const></edit>
  </match>
</fontconfig>
)")
                    .arg(extraFile.toHtmlEscaped(), extraFamily)
                    .toUtf8());
    rules.close();
    QProcessEnvironment user = machine;
    user.insert(QStringLiteral("HOME"), home.path());
    user.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    user.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    user.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));

    // Names the machine may or may not have, the generic ones, the platform's system font's.
    QStringList families{QStringLiteral("Arial"),     QStringLiteral("Helvetica"), QStringLiteral("Times New Roman"),
                         QStringLiteral("Courier New"), QStringLiteral("sans-serif"), QStringLiteral("serif"),
                         QStringLiteral("monospace"), QStringLiteral("emoji"),     extraFamily};
    families += systemFont(17).families();
    families.removeDuplicates();
    struct Character {
        char32_t c;
        QString language; // the one a font engine asks its fallbacks for
    };
    const Character characters[] = {{U'中', {}}, {U'ภ', QStringLiteral("th")}, {U'\U0001F600', {}}};

    struct Case {
        const char *name;
        QProcessEnvironment environment;
    };
    for (const Case &c : {Case{"the machine's configuration", machine}, Case{"with the user's font and rules", user}}) {
        SCOPED_TRACE(c.name);
        const FcMatch fc(c.environment);
        QStringList expected;
        for (const QString &family : std::as_const(families)) {
            expected << QStringList{QStringLiteral("family"), family, fc.ask(family, "%{family[0]}")}.join(QLatin1Char('\t'));
            for (const Character &ch : characters)
                expected << QStringList{QStringLiteral("draws"), family, QString::number(uint(ch.c), 16),
                                        fc.drawingFamily(family, ch.c, ch.language)}
                                .join(QLatin1Char('\t'));
            expected << QStringList{QStringLiteral("settings"), family, fc.ask(family + QStringLiteral(":pixelsize=17"), kSettingsFormat)}
                            .join(QLatin1Char('\t'));
        }
        const QStringList got = runToEnd(program, families, c.environment).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(got, expected);
        if (c.environment == user) {
            // The user's font and rules are fontconfig's answers here, so the app drew with them.
            EXPECT_TRUE(expected.contains(QStringLiteral("family\tArial\t") + extraFamily));
            EXPECT_TRUE(expected.contains(QStringLiteral("family\t%1\t%1").arg(extraFamily)));
            const QString extraSettings = fc.ask(extraFamily + QStringLiteral(":pixelsize=17"), "%{file}|%{rgba}|%{hintstyle}");
            EXPECT_EQ(extraSettings, QStringLiteral("%1|%2|%3").arg(extraFile).arg(FC_RGBA_BGR).arg(FC_HINT_FULL));
        } else {
            EXPECT_FALSE(expected.contains(QStringLiteral("family\t%1\t%1").arg(extraFamily)));
        }
    }
}
