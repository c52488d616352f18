/*
 * Runs the typing notice on two main-queue timers, a step that sets itself again and a single
 * hide, and cancel() drops both together. Each timer goes through a weak pointer to the
 * controller, which forwards to step() or hide() here.
 */
#include "QNChatTypingTitle.h"

#include "KVLocalizedHelper.h"
#include "QNChatNavigationBar.h"
#include "QNMT_BaseChatController.h"

#include <platform/DispatchQueue.h>

#include <QPointer>

void QNChatTypingTitle::cancel()
{
    m_step.cancel();
    m_hide.cancel();
}

void QNChatTypingTitle::typingReported(qint64 conversationId)
{
    QNMT_BaseChatController &c = m_chat;
    const KVContactItemPtr user = c.chatUser();
    if (!user || conversationId != user->groupId || c.isEditingState())
        return;
    c.configWorkRedPointNav(kvLocalized(QStringLiteral("对方正在输入.")));
    cancel();
    QPointer<QNMT_BaseChatController> self(&c);
    m_step = platform::mainQueue().after(kStepSeconds, [self] {
        if (self)
            self->performAnimatedInputtingState();
    });
    m_hide = platform::mainQueue().after(kHideSeconds, [self] {
        if (self)
            self->timerFireHideInputState();
    });
}

void QNChatTypingTitle::step()
{
    const QString one = kvLocalized(QStringLiteral("对方正在输入."));
    const QString two = kvLocalized(QStringLiteral("对方正在输入.."));
    const QString three = kvLocalized(QStringLiteral("对方正在输入..."));
    const QString now = m_bar.titleText();
    // The shown title is the only state: one dot leads to two, two to three, and three or anything
    // else back to one.
    m_chat.configWorkRedPointNav(now == one ? two : now == two ? three : one);
    QPointer<QNMT_BaseChatController> self(&m_chat);
    m_step = platform::mainQueue().after(kStepSeconds, [self] {
        if (self)
            self->performAnimatedInputtingState();
    });
}

void QNChatTypingTitle::hide()
{
    const QString typing = kvLocalized(QStringLiteral("对方正在输入."));
    // Without its final dot the text matches the notice at each step, so hide() leaves a title
    // alone when it shows something else.
    const QString prefix = typing.endsWith(QLatin1Char('.')) ? typing.chopped(1) : typing;
    if (!m_bar.titleLabel() || !m_bar.titleText().startsWith(prefix))
        return;
    cancel();
    m_chat.configNavigationView();
}
