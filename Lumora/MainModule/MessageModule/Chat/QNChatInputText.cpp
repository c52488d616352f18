/*
 * Reads and writes the text of the chat input's text view, doing nothing when either is missing.
 * Writing calls the delegate's change handler by hand, so its handling also runs for text set from
 * code.
 */
#include "QNChatInputText.h"

#include "QNAttributedTextView.h"
#include "QNMessageInputView.h"

#include <platform/ui/Style.h>
#include <platform/ui/TextView.h>

namespace qnchat {

QString inputText(QNMessageInputView *input)
{
    if (!input || !input->inputTextView())
        return QString();
    return QNAttributedTextView::copiedText(input->inputTextView()->attributedText());
}

void setInputText(QNMessageInputView *input, const QString &text)
{
    if (!input || !input->inputTextView())
        return;
    platform::TextView *textView = input->inputTextView();
    if (text.isEmpty()) {
        platform::AttributedString empty;
        textView->setAttributedText(empty);
        // Set after the empty text has replaced the old attributed one.
        textView->setFont(platform::systemFont(15));
    } else {
        textView->setText(text);
    }
    if (auto *delegate = textView->delegate())
        delegate->textViewDidChange(textView);
}

} // namespace qnchat
