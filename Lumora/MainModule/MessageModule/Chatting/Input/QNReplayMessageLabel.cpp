/*
 * Turns the message being replied to into its introduction text, keeping both so that later reads
 * match what was put on the label.
 */
#include "QNReplayMessageLabel.h"

#include "QNMessageUtility.h"

QNReplayMessageLabel::QNReplayMessageLabel(QWidget *parent) : platform::AttributedLabel(parent) {}

void QNReplayMessageLabel::setMessage(const std::shared_ptr<KVMessageItem> &message)
{
    m_message = message;
    m_contentS = message ? QNMessageUtility::backMessageIntroduction(message) : QString();
    setText(m_contentS);
}

QString QNReplayMessageLabel::contentS() const { return m_contentS.isEmpty() ? m_contentS : m_contentS.mid(1); }
