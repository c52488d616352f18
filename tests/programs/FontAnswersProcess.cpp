// What a graphical program of the platform gets for font requests, loading the font
// configuration as the app does (on a thread of its own while the application object is made):
//   PlatformFontAnswersProcess FAMILY...
// For each family it prints, tab-separated:
//   family FAMILY <the family Qt draws a font of that family with>
//   draws FAMILY <code point, hex> <the family Qt draws that character with in a font of that
//     family> for a Chinese, a Thai and an emoji character
//   settings FAMILY <fontconfig's match of FAMILY at 17 px under the installed configuration, as
//     the font engine asks it, formatted with kSettingsFormat>
// Its test asks fc-match the same in the same environment.
#include <platform/ui/FontConfiguration.h>

#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>

#include <fontconfig/fontconfig.h>

#include <cstdio>

namespace {

// The same format the test gives fc-match.
constexpr char kSettingsFormat[] = "%{family[0]}|%{file}|%{antialias}|%{hinting}|%{hintstyle}|%{autohint}|%{rgba}|%{lcdfilter}|%{embeddedbitmap}";

void print(const QStringList &fields) { std::printf("%s\n", fields.join(QLatin1Char('\t')).toUtf8().constData()); }

// The family of the font the first glyph of the text is drawn with.
QString drawnFamily(const QFont &font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QStringLiteral("-") : runs.first().rawFont().familyName();
}

QString settings(const QString &family)
{
    FcPattern *pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, 17);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return QStringLiteral("no match");
    FcChar8 *text = FcPatternFormat(match, reinterpret_cast<const FcChar8 *>(kSettingsFormat));
    const QString out = QString::fromUtf8(reinterpret_cast<const char *>(text));
    FcStrFree(text);
    FcPatternDestroy(match);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    platform::FontConfiguration::beginLoading();
    QGuiApplication application(argc, argv);
    if (!platform::FontConfiguration::install()) {
        std::printf("not installed\n");
        return 1;
    }
    const QStringList families = application.arguments().mid(1);
    const char32_t characters[] = {U'中', U'ภ', U'\U0001F600'};
    for (const QString &family : families) {
        const QFont font(family, 17);
        print({QStringLiteral("family"), family, QFontInfo(font).family()});
        for (const char32_t c : characters)
            print({QStringLiteral("draws"), family, QString::number(uint(c), 16),
                   drawnFamily(font, QString::fromUcs4(&c, 1))});
        print({QStringLiteral("settings"), family, settings(family)});
    }
    return 0;
}
