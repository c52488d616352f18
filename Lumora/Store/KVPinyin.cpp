#include "KVPinyin.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QHash>

#include <memory>
#include <mutex>

namespace {

// Han-Latin gives the reading with tone marks; ü becomes v before the marks are stripped.
const char *kRules =
    ":: Han-Latin ;"
    ":: NFC ;"
    "[ǖǘǚǜüÜǕǗǙǛ] > v ;"
    ":: NFD ;"
    ":: [:Nonspacing Mark:] Remove ;"
    ":: NFC ;"
    ":: Lower ;";

struct Converter {
    std::mutex mutex;
    std::unique_ptr<icu::Transliterator> transliterator;
    QHash<char32_t, QString> readings;

    Converter()
    {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        transliterator.reset(icu::Transliterator::createFromRules(
            "KVPinyin", icu::UnicodeString::fromUTF8(kRules), UTRANS_FORWARD, parseError, status));
        if (U_FAILURE(status))
            transliterator.reset();
    }
};

Converter &converter()
{
    static Converter *c = new Converter;
    return *c;
}

} // namespace

QString KVPinyin::reading(char32_t codePoint)
{
    if (!u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_IDEOGRAPHIC))
        return {};
    // Each thread keeps copies of the readings it used (its own strings, so no reference count
    // is shared between threads): searches that run side by side do not queue on the lock.
    thread_local QHash<char32_t, QString> local;
    if (const auto known = local.constFind(codePoint); known != local.constEnd())
        return *known;
    const QString result = sharedReading(codePoint);
    local.insert(codePoint, QString(result.constData(), result.size()));
    return result;
}

QString KVPinyin::sharedReading(char32_t codePoint)
{
    Converter &c = converter();
    std::lock_guard lock(c.mutex);
    const auto cached = c.readings.constFind(codePoint);
    if (cached != c.readings.constEnd())
        return *cached;
    QString result;
    if (c.transliterator) {
        icu::UnicodeString text(static_cast<UChar32>(codePoint));
        c.transliterator->transliterate(text);
        std::string utf8;
        text.trim().toUTF8String(utf8);
        result = QString::fromStdString(utf8);
        // A reading is Latin letters only; anything else means the converter has none.
        for (const QChar ch : result) {
            if (ch < QLatin1Char('a') || ch > QLatin1Char('z')) {
                result.clear();
                break;
            }
        }
    }
    c.readings.insert(codePoint, result);
    return result;
}

QString KVPinyin::fullPinyin(const QString &text)
{
    QString out(QLatin1String(""));
    for (const char32_t cp : text.toUcs4()) {
        const QString r = reading(cp);
        if (r.isEmpty())
            out += QString::fromUcs4(&cp, 1);
        else
            out += r;
    }
    return out;
}

QString KVPinyin::initials(const QString &text)
{
    QString out(QLatin1String(""));
    for (const char32_t cp : text.toUcs4()) {
        const QString r = reading(cp);
        if (r.isEmpty())
            break;
        out += r.front();
    }
    return out;
}
