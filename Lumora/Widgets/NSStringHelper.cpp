#include "NSStringHelper.h"

#include <platform/ui/Style.h>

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
