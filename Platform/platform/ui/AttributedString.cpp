#include "AttributedString.h"

namespace platform {

AttributedString::AttributedString(const QString &text, const TextAttributes &attributes,
                                   const ParagraphStyle &paragraph)
    : m_paragraph(paragraph)
{
    if (!text.isEmpty())
        m_runs.append(Run{text, attributes, {}, {}});
}

AttributedString &AttributedString::append(const QString &text, const TextAttributes &attributes)
{
    if (!text.isEmpty())
        m_runs.append(Run{text, attributes, {}, {}});
    return *this;
}

AttributedString &AttributedString::appendAttachment(const QImage &image, const QRectF &bounds)
{
    QRectF b = bounds;
    if (b.isNull() && !image.isNull())
        b = QRectF(QPointF(0, 0), image.deviceIndependentSize());
    m_runs.append(Run{{}, {}, image, b});
    return *this;
}

QString AttributedString::string() const
{
    QString out;
    for (const Run &r : m_runs)
        out += r.isAttachment() ? QString(QChar(0xFFFC)) : r.text;
    return out;
}

} // namespace platform
