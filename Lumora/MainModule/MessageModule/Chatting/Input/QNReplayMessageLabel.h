#pragma once

#include <platform/ui/AttributedLabel.h>

#include <memory>

struct KVMessageItem;

// The one-line quote of the message being replied to, above the chat input's text. Main thread.
class QNReplayMessageLabel : public platform::AttributedLabel {
    Q_OBJECT
public:
    explicit QNReplayMessageLabel(QWidget *parent = nullptr);

    std::shared_ptr<KVMessageItem> message() const { return m_message; }
    // Keeps the message and shows its display text (or its bracketed summary).
    void setMessage(const std::shared_ptr<KVMessageItem> &message);
    // The shown text without its first character, which the reply part of a message takes;
    // an empty text as it is.
    QString contentS() const;

private:
    std::shared_ptr<KVMessageItem> m_message;
    QString m_contentS;
};
