#include "KVPinyin.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <QHash>

#include <array>
#include <atomic>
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

// Nothing below this code point is ideographic (U+3006 is the first).
constexpr char32_t kFirstIdeographic = 0x3006;

// A reading packed into one word, so a thread reads it with one plain atomic load: bit 63 says
// the character was looked up; bits 0-3 hold the length, 0 for none; 5 bits a letter from bit
// 4 on. A longer reading than fits is kept in a locked table (marked by the length kLong).
using Packed = quint64;
constexpr Packed kKnown = Packed(1) << 63;
constexpr int kMaxPacked = 11;
constexpr Packed kLong = 15;

constexpr int kPageBits = 8;
constexpr char32_t kCodePoints = 0x110000;
using Page = std::array<std::atomic<Packed>, 1 << kPageBits>;

struct Converter {
    std::mutex mutex; // the transliterator and the long readings
    std::unique_ptr<icu::Transliterator> transliterator;
    QHash<char32_t, QString> longReadings;
    std::array<std::atomic<Page *>, (kCodePoints >> kPageBits)> pages{};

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

// Asks ICU; empty when the character has no reading made of Latin letters.
QString transliterate(Converter &c, char32_t codePoint)
{
    std::lock_guard lock(c.mutex);
    if (!c.transliterator)
        return {};
    icu::UnicodeString text(static_cast<UChar32>(codePoint));
    c.transliterator->transliterate(text);
    std::string utf8;
    text.trim().toUTF8String(utf8);
    QString result = QString::fromStdString(utf8);
    for (const QChar ch : result) {
        if (ch < QLatin1Char('a') || ch > QLatin1Char('z'))
            return {};
    }
    if (result.size() > kMaxPacked)
        c.longReadings.insert(codePoint, result);
    return result;
}

Packed lookUp(char32_t codePoint)
{
    if (codePoint < kFirstIdeographic || codePoint >= kCodePoints)
        return kKnown;
    Converter &c = converter();
    std::atomic<Page *> &slot = c.pages[codePoint >> kPageBits];
    Page *page = slot.load(std::memory_order_acquire);
    if (!page) {
        auto *made = new Page{};
        if (slot.compare_exchange_strong(page, made, std::memory_order_acq_rel))
            page = made;
        else
            delete made; // another thread's page is in place
    }
    std::atomic<Packed> &entry = (*page)[codePoint & ((1 << kPageBits) - 1)];
    const Packed known = entry.load(std::memory_order_relaxed);
    if (known & kKnown)
        return known;
    // First sight: any thread that gets here stores the same word.
    Packed packed = kKnown;
    if (u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_IDEOGRAPHIC)) {
        const QString reading = transliterate(c, codePoint);
        if (reading.size() > kMaxPacked) {
            packed |= kLong;
        } else {
            packed |= Packed(reading.size());
            for (int i = 0; i < reading.size(); ++i)
                packed |= Packed(reading.at(i).unicode() - u'a') << (4 + 5 * i);
        }
    }
    entry.store(packed, std::memory_order_relaxed);
    return packed;
}

int packedLength(Packed packed) { return int(packed & 15); }

char16_t packedLetter(Packed packed, int i) { return char16_t(u'a' + ((packed >> (4 + 5 * i)) & 31)); }

QString longReading(char32_t codePoint)
{
    Converter &c = converter();
    std::lock_guard lock(c.mutex);
    return c.longReadings.value(codePoint);
}

void appendReading(char32_t codePoint, Packed packed, KVPinyin::Buffer &out)
{
    if (packedLength(packed) == int(kLong)) {
        for (const QChar ch : longReading(codePoint))
            out.append(ch.unicode());
        return;
    }
    for (int i = 0, n = packedLength(packed); i < n; ++i)
        out.append(packedLetter(packed, i));
}

void appendCodePoint(char32_t codePoint, KVPinyin::Buffer &out)
{
    if (QChar::requiresSurrogates(codePoint)) {
        out.append(QChar::highSurrogate(codePoint));
        out.append(QChar::lowSurrogate(codePoint));
    } else {
        out.append(char16_t(codePoint));
    }
}

QString toString(const KVPinyin::Buffer &buffer)
{
    if (buffer.isEmpty())
        return QString(QLatin1String("")); // empty, not null
    return QString(reinterpret_cast<const QChar *>(buffer.constData()), buffer.size());
}

} // namespace

QString KVPinyin::reading(char32_t codePoint)
{
    Buffer out;
    appendReading(codePoint, lookUp(codePoint), out);
    return QString(reinterpret_cast<const QChar *>(out.constData()), out.size());
}

void KVPinyin::appendKeys(QStringView text, Buffer &fullPinyin, Buffer &initials)
{
    bool initialsOpen = true;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        const Packed packed = lookUp(cp);
        if (packedLength(packed) == 0) {
            appendCodePoint(cp, fullPinyin);
            initialsOpen = false;
            continue;
        }
        const qsizetype before = fullPinyin.size();
        appendReading(cp, packed, fullPinyin);
        if (initialsOpen)
            initials.append(fullPinyin.at(before));
    }
}

QString KVPinyin::fullPinyin(const QString &text)
{
    Buffer full, head;
    appendKeys(text, full, head);
    return toString(full);
}

QString KVPinyin::initials(const QString &text)
{
    Buffer full, head;
    appendKeys(text, full, head);
    return toString(head);
}
