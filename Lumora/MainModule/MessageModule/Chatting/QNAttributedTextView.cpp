/*
 * Lets another object take the input's place in the responder chain and turns attachments back
 * into text on copying. Copying cuts the selected part out of the attributed text, walks its runs
 * and puts the resulting plain string on the pasteboard.
 */
#include "QNAttributedTextView.h"

#include "QNTextAttachment.h"

#include <platform/Pasteboard.h>

QNAttributedTextView::QNAttributedTextView(QWidget *parent) : PlaceholderTextView(parent) {}

QObject *QNAttributedTextView::nextResponder() const
{
    // Once the weakly held object is gone, the base class's answer applies again.
    return m_inputNextResponder ? m_inputNextResponder.data() : PlaceholderTextView::nextResponder();
}

bool QNAttributedTextView::canPerformAction(EditAction action, QObject *sender) const
{
    if (m_inputNextResponder)
        return false;
    return PlaceholderTextView::canPerformAction(action, sender);
}

QString QNAttributedTextView::copiedText(const platform::AttributedString &text)
{
    QString out;
    for (const platform::AttributedString::Run &run : text.runs()) {
        const auto attachment = std::dynamic_pointer_cast<QNTextAttachment>(run.attachment);
        if (!attachment) {
            // An attachment of another class has no known text, so its placeholder character is
            // kept.
            out += run.isAttachment() ? QString(platform::AttributedString::kAttachmentCharacter) : run.text;
            continue;
        }
        // A mention of Ann copies as "@Ann", without the space its picture ends with.
        if (attachment->type() == QNTextAttachment::Mention)
            out += QStringLiteral("@%1").arg(attachment->atParamer().value(QStringLiteral("NAME")).toVariant().toString());
        else
            out += attachment->emojiFileName();
    }
    return out;
}

void QNAttributedTextView::copy(QObject *)
{
    const platform::TextRange range = selectedRange();
    const platform::AttributedString selected = attributedText().attributedSubstringFromRange(range.location, range.length);
    if (selected.isEmpty())
        return;
    platform::Pasteboard::generalPasteboard().setString(copiedText(selected));
}
