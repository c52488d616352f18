/*
 * Runs a count-down as a chain of single one-second calls on the main queue, each tick booking the
 * next. Start, tick and stop share finish as the one way out, which cancels the pending call and
 * sets the last title.
 */
#include "CountDownButton.h"

#include "../DispatchQueue.h"

#include <QPointer>

namespace platform {

CountDownButton::CountDownButton(QWidget *parent) : Button(Type::Custom, parent) {}

CountDownButton::~CountDownButton() { m_next.cancel(); }

void CountDownButton::startCountDownWithSecond(qint64 seconds)
{
    m_next.cancel();
    // A restart keeps the title saved first; otherwise a running "42" would become the title to
    // return to.
    if (!m_counting)
        m_titleBefore = titleForState(ControlState::Normal);
    m_total = qMax<qint64>(0, seconds);
    m_remaining = m_total;
    m_counting = true;
    if (m_remaining == 0) {
        finish();
        return;
    }
    setTitle(m_changing ? m_changing(this, m_remaining) : QString::number(m_remaining));
    QPointer<CountDownButton> self(this);
    m_next = mainQueue().after(1.0, [self] {
        if (self)
            self->tick();
    });
}

void CountDownButton::tick()
{
    if (!m_counting)
        return;
    // From 2, the titles are for 2, then 1, then the finished one after two seconds.
    --m_remaining;
    if (m_remaining <= 0) {
        finish();
        return;
    }
    setTitle(m_changing ? m_changing(this, m_remaining) : QString::number(m_remaining));
    QPointer<CountDownButton> self(this);
    m_next = mainQueue().after(1.0, [self] {
        if (self)
            self->tick();
    });
}

void CountDownButton::stopCountDown()
{
    if (m_counting)
        finish();
}

void CountDownButton::finish()
{
    m_next.cancel();
    m_counting = false;
    m_remaining = 0;
    setTitle(m_finished ? m_finished(this, m_total) : m_titleBefore);
}

} // namespace platform
