#include "NSStringHelper.h"

#include <platform/ui/Style.h>

#include <QUrl>

#include <algorithm>

using namespace platform;

AttributedString attributedStringWithString(const QString &string, double fontOfSize)
{
    TextAttributes attributes;
    attributes.font = systemFont(fontOfSize);
    return AttributedString(string, attributes);
}

AttributedString attributedStringWithString(const QString &string, double fontOfSize, double lineSpacing)
{
    TextAttributes attributes;
    attributes.font = systemFont(fontOfSize);
    ParagraphStyle paragraph;
    paragraph.lineSpacing = lineSpacing;
    paragraph.lineBreakMode = LineBreakMode::CharWrap;
    return AttributedString(string, attributes, paragraph);
}

AttributedString attributedStringWithLinks(const QString &text, const TextAttributes &base,
                                           const QList<QPair<QString, QString>> &links)
{
    struct Span {
        qsizetype start, length;
        QString link;
    };
    QList<Span> spans;
    // No structured bindings here: clang before 16 cannot capture them in the lambda.
    for (const QPair<QString, QString> &link : links) {
        const QString &linkText = link.first;
        const qsizetype at = linkText.isEmpty() ? -1 : text.indexOf(linkText);
        if (at < 0)
            continue;
        const qsizetype length = linkText.size();
        const bool overlaps = std::any_of(spans.begin(), spans.end(), [&](const Span &s) {
            return at < s.start + s.length && s.start < at + length;
        });
        if (!overlaps)
            spans.append({at, length, link.second});
    }
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    AttributedString out;
    qsizetype at = 0;
    for (const Span &span : spans) {
        if (span.start > at)
            out.append(text.mid(at, span.start - at), base);
        TextAttributes attributes = base;
        attributes.link = QUrl(span.link);
        out.append(text.mid(span.start, span.length), attributes);
        at = span.start + span.length;
    }
    if (at < text.size())
        out.append(text.mid(at), base);
    return out;
}
