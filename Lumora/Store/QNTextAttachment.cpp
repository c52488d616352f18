/*
 * Sizes an inline chat picture during text layout and archives part of its state. Layout picks a
 * box by type and keeps the resulting frame, which encodeWithCoder stores with the emoji file
 * name. Registration while the program loads gives the unarchiver a factory, and initWithCoder
 * then fills the object.
 */
#include "QNTextAttachment.h"

namespace {
// The name must equal archiveClassName(), as archives are matched to the factory by it.
[[maybe_unused]] const bool kRegistered = [] {
    platform::KeyedUnarchiver::registerClass(QStringLiteral("QNTextAttachment"),
                                             [] { return std::make_shared<QNTextAttachment>(); });
    return true;
}();
} // namespace

QNTextAttachment::QNTextAttachment(qint64 type) : m_type(type) {}

QRectF QNTextAttachment::attachmentBoundsForTextContainer(const QRectF &proposedLineFragment,
                                                         const QPointF &glyphPosition, qsizetype)
{
    const double h = proposedLineFragment.height();
    QRectF bounds;
    switch (m_type) {
    case EmojiFixed: bounds = QRectF(0, -h / 2, 25, 25); break;
    // With h = 20 this is (0, -4, 20, 20).
    case LineSquare: bounds = QRectF(0, -h / 2 + 6, h, h); break;
    case Mention: bounds = QRectF(0, -h / 2 + 6, m_width, h); break;
    default: bounds = QRectF(0, 0, 0, 0); break;
    }
    m_gifEmojiFrame = QRectF(glyphPosition.x(), glyphPosition.y(), bounds.width(), bounds.height());
    return bounds;
}

void QNTextAttachment::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    TextAttachment::encodeWithCoder(coder);
    coder.encodeRect(m_gifEmojiFrame, QStringLiteral("gifEmojiFrame"));
    coder.encodeObject(m_emojiFileName, QStringLiteral("emojiFileName"));
}

void QNTextAttachment::initWithCoder(const platform::KeyedUnarchiver &coder)
{
    TextAttachment::initWithCoder(coder);
    // Keys must match those in encodeWithCoder.
    m_gifEmojiFrame = coder.decodeRectForKey(QStringLiteral("gifEmojiFrame"));
    m_emojiFileName = coder.decodeStringForKey(QStringLiteral("emojiFileName"));
}
