/*
 * Filters text one code point at a time, dropping what would disturb its display, and cuts the
 * result to a length in UTF-16 units. The one-line form replaces breaks and tabs before it calls
 * the same filter, which would otherwise drop them and join the words.
 */
#include "ShownText.h"

#include <algorithm>

namespace lumora {

QString ShownText::kept(const QString &text, qsizetype maxUnits)
{
    QString kept;
    kept.reserve(maxUnits >= 0 ? std::min(text.size(), maxUnits) : text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A pair is kept whole or not at all.
        const qsizetype units = ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const char32_t code = units == 2 ? QChar::surrogateToUcs4(ch, text.at(i + 1)) : char32_t(ch.unicode());
        const auto category = QChar::category(code);
        const bool joiner = code == 0x200C || code == 0x200D;
        const bool dropped = (units == 1 && ch.isSurrogate()) || category == QChar::Other_Control
                             || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
                             || (category == QChar::Other_Format && !joiner);
        if (!dropped) {
            // Dropped characters don't count towards the limit. The first kept one that doesn't
            // fit ends the text: with maxUnits 3, "ab" and a pair give "ab".
            if (maxUnits >= 0 && kept.size() + units > maxUnits)
                break;
            kept.append(text.mid(i, units));
        }
        i += units - 1;
    }
    return kept;
}

QString ShownText::keptOnOneLine(const QString &text, qsizetype maxUnits)
{
    QString spaced = text;
    // One space per character, so "\r\n" becomes two.
    for (QChar &ch : spaced) {
        const char16_t u = ch.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029)
            ch = QLatin1Char(' ');
    }
    return kept(spaced, maxUnits);
}

} // namespace lumora
