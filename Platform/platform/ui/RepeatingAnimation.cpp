/*
 * Plays key-frame values in cycles by working them out from the clock instead of counting frames,
 * so a late tick does not slow the animation. add makes the animation a named child of its target,
 * applies the present value and starts a ticker on the main queue; each tick passes the current
 * value to the apply function and repaints the target. forKey, keys and remove find animations
 * again by object name, a prefix followed by the key. Pausing stores the elapsed time, and
 * resuming moves the start moment to match it.
 */
#include "RepeatingAnimation.h"

#include "../Clock.h"
#include "../DispatchQueue.h"
#include "Animation.h"
#include "View.h"

#include <cmath>
#include <numbers>

namespace platform {

namespace {
const char kKeyPrefix[] = "platform.animation.";

QString objectNameFor(const QString &key) { return QLatin1String(kKeyPrefix) + key; }
} // namespace

// A duration or repeat count that is not positive becomes 0.25 seconds or one cycle, so valueAt
// has no zero duration to divide by.
RepeatingAnimation::RepeatingAnimation(QList<double> values, QList<double> keyTimes, double duration,
                                       double repeatCount)
    : m_values(std::move(values)), m_keyTimes(std::move(keyTimes)), m_duration(duration > 0 ? duration : 0.25),
      m_repeatCount(repeatCount > 0 ? repeatCount : 1)
{
    if (m_values.isEmpty())
        m_values = {0.0};
    // Key times that do not match the values in number are replaced by even ones: three values get
    // 0, 0.5 and 1. A single value gets 0, which avoids dividing by zero.
    if (m_keyTimes.size() != m_values.size()) {
        m_keyTimes.clear();
        const qsizetype n = m_values.size();
        for (qsizetype i = 0; i < n; ++i)
            m_keyTimes.append(n == 1 ? 0.0 : double(i) / double(n - 1));
    }
    m_beginMs = Clock::nowMs();
}

RepeatingAnimation::~RepeatingAnimation() { m_ticker.cancel(); }

RepeatingAnimation *RepeatingAnimation::rotation(double duration)
{
    return new RepeatingAnimation({0.0, 2 * std::numbers::pi}, {0.0, 1.0}, duration, kForever);
}

RepeatingAnimation *RepeatingAnimation::addOpacityAnimation(View *target, const QString &key, QList<double> values,
                                                            QList<double> keyTimes, double duration)
{
    // The apply function holds a guarded pointer, so it does nothing once the view is gone.
    QPointer<View> view(target);
    return add(target, key, new RepeatingAnimation(std::move(values), std::move(keyTimes), duration),
               [view](double alpha) {
                   if (view)
                       view->setAlpha(alpha);
               });
}

RepeatingAnimation *RepeatingAnimation::add(QWidget *target, const QString &key, RepeatingAnimation *animation,
                                            Apply apply)
{
    if (!target || !animation)
        return animation;
    remove(target, key);
    animation->setObjectName(objectNameFor(key));
    animation->setParent(target);
    animation->m_target = target;
    animation->m_apply = std::move(apply);
    // Time spent between construction and this call does not count as animation time.
    animation->m_beginMs = Clock::nowMs();
    if (animation->m_apply)
        animation->m_apply(animation->value());
    if (!animation->m_paused)
        animation->startTicking();
    return animation;
}

RepeatingAnimation *RepeatingAnimation::forKey(const QWidget *target, const QString &key)
{
    return target ? target->findChild<RepeatingAnimation *>(objectNameFor(key), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QStringList RepeatingAnimation::keys(const QWidget *target)
{
    QStringList out;
    if (!target)
        return out;
    for (RepeatingAnimation *a : target->findChildren<RepeatingAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        out.append(a->objectName().mid(int(sizeof(kKeyPrefix)) - 1));
    return out;
}

void RepeatingAnimation::remove(QWidget *target, const QString &key)
{
    if (RepeatingAnimation *a = forKey(target, key)) {
        a->m_ticker.cancel();
        a->setParent(nullptr);
        delete a;
        target->update();
    }
}

void RepeatingAnimation::removeAll(QWidget *target)
{
    if (!target)
        return;
    // The keys are collected before the loop, so deleting children does not disturb it.
    for (const QString &key : keys(target))
        remove(target, key);
}

double RepeatingAnimation::localTime() const
{
    if (m_paused)
        return m_pausedLocal;
    return double(Clock::nowMs() - m_beginMs) / 1000.0;
}

bool RepeatingAnimation::isFinished() const
{
    return std::isfinite(m_repeatCount) && localTime() >= m_duration * m_repeatCount;
}

double RepeatingAnimation::value() const { return valueAt(localTime()); }

double RepeatingAnimation::valueAt(double t) const
{
    if (t <= 0)
        return m_values.first();
    if (std::isfinite(m_repeatCount) && t >= m_duration * m_repeatCount)
        return m_values.last();
    // With a duration of 2, t = 2.5 is 0.5 into the second cycle, a phase of 0.25; values 0 and 10
    // at times 0 and 1 then give 2.5.
    const double phase = std::fmod(t, m_duration) / m_duration;
    // The last key frame at or before the phase, and the one after it.
    qsizetype i = 0;
    // Equal key times are both passed, which makes the step: with times 0, 0.5, 0.5 and 1, a phase
    // of 0.5 stops at the second 0.5 and takes its value.
    while (i + 1 < m_keyTimes.size() && m_keyTimes[i + 1] <= phase)
        ++i;
    // Past the last key time, as when it is below 1, the last value holds until the cycle ends.
    if (i + 1 >= m_keyTimes.size())
        return m_values[i];
    const double t0 = m_keyTimes[i], t1 = m_keyTimes[i + 1];
    if (t1 <= t0)
        return m_values[i + 1];
    const double f = (phase - t0) / (t1 - t0);
    return m_values[i] + (m_values[i + 1] - m_values[i]) * f;
}

void RepeatingAnimation::pause()
{
    if (m_paused)
        return;
    // Read before the flag is set, because localTime returns the stored value once paused.
    m_pausedLocal = localTime();
    m_paused = true;
    m_ticker.cancel();
    m_ticker = {};
}

void RepeatingAnimation::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    // Paused at 1.25 seconds, the start is put 1250 ms before now, so the pause leaves no gap in
    // the value.
    m_beginMs = Clock::nowMs() - qint64(std::llround(m_pausedLocal * 1000.0));
    if (m_target)
        startTicking();
}

void RepeatingAnimation::startTicking()
{
    m_ticker.cancel();
    if (m_done)
        return;
    QPointer<RepeatingAnimation> self(this);
    m_ticker = mainQueue().every(Animation::frameInterval(), [self] {
        if (self)
            self->tick();
    });
}

void RepeatingAnimation::tick()
{
    if (m_paused || m_done)
        return;
    // Asked before the value is read: on a clock that runs forward, a finished animation then
    // applies exactly its last key value.
    const bool finishedNow = isFinished();
    if (m_apply)
        m_apply(value());
    if (m_target)
        m_target->update();
    if (finishedNow) {
        // Marks the end for good, so a later resume starts no ticker and finished is not emitted
        // again.
        m_done = true;
        m_ticker.cancel();
        emit finished();
    }
}

} // namespace platform
