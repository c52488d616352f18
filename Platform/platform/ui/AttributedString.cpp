#include "AttributedString.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>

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

namespace detail {

namespace {
constexpr int kAttachmentYProperty = QTextFormat::UserProperty + 100;
}

void insertAttachment(QTextCursor &cursor, const AttributedString::Run &run, const QString &resourceName)
{
    const QSizeF size = run.attachmentBounds.size();
    QImage image = run.attachment;
    if (image.isNull()) {
        image = QImage(qMax(1, qRound(size.width())), qMax(1, qRound(size.height())), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    cursor.document()->addResource(QTextDocument::ImageResource, QUrl(resourceName), image);
    QTextImageFormat f;
    f.setName(resourceName);
    f.setWidth(size.width());
    f.setHeight(size.height());
    f.setProperty(kAttachmentYProperty, run.attachmentBounds.y());
    f.setVerticalAlignment(run.attachmentBounds.y() < 0 ? QTextCharFormat::AlignBottom : QTextCharFormat::AlignBaseline);
    cursor.insertImage(f);
}

QRectF attachmentBounds(const QTextImageFormat &format)
{
    return QRectF(0, format.doubleProperty(kAttachmentYProperty), format.width(), format.height());
}

} // namespace detail

} // namespace platform
