#pragma once

#include "PlaceholderTextView.h"

#include <QPointer>

// The text view of the chat input. Copying turns its attachments back into text: a mention
// into "@" and the name, an emoji into its file name. While an input next responder is set
// (the screen that shows a menu over the input), the view performs no edit action and passes
// on to that responder. Main thread.
class QNAttributedTextView : public PlaceholderTextView {
    Q_OBJECT
public:
    explicit QNAttributedTextView(QWidget *parent = nullptr);

    QObject *inputNextResponder() const { return m_inputNextResponder; }
    // Held weakly: it empties itself when the responder goes away.
    void setInputNextResponder(QObject *responder) { m_inputNextResponder = responder; }

    QObject *nextResponder() const override;
    bool canPerformAction(EditAction action, QObject *sender) const override;
    // The selection as text on the general pasteboard; an empty selection leaves it as it is.
    void copy(QObject *sender) override;

    // The text of a part of an input as copy puts it down.
    static QString copiedText(const platform::AttributedString &text);

private:
    QPointer<QObject> m_inputNextResponder;
};
