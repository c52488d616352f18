#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <limits>

namespace platform PLATFORM_EXPORT {

class View;

// A value that a layer animates in cycles on the platform clock: key-frame values at key times
// (fractions of one cycle, linear between them; a key time given twice makes a step), one cycle
// every `duration` seconds, `repeatCount` cycles (infinity: for ever). It runs regardless of
// Animation::setAnimationsEnabled, like a frame animation, and can be paused and resumed in
// place (the layer's speed and time offset). value() reads the clock, so tests on the manual
// clock see exactly where it stands. Main thread.
//
// An animation is added to a target view under a key, as a layer's animation: the target owns
// it, a second one under the same key replaces the first, and on every frame the apply
// function gets the value and the target is repainted.
class RepeatingAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr double kForever = std::numeric_limits<double>::infinity();
    using Apply = std::function<void(double value)>;

    // keyTimes may be empty: the values are then spread evenly over the cycle.
    RepeatingAnimation(QList<double> values, QList<double> keyTimes, double duration,
                       double repeatCount = kForever);
    ~RepeatingAnimation() override;

    // An endless turn from 0 to 2π radians, one per `duration` seconds.
    static RepeatingAnimation *rotation(double duration);
    // Key-frame opacity of a view, for ever: each frame sets the view's alpha.
    static RepeatingAnimation *addOpacityAnimation(View *target, const QString &key, QList<double> values,
                                                   QList<double> keyTimes, double duration);

    // Starts the animation on the target under the key (replacing the target's animation of that
    // key); answers the animation, now owned by the target.
    static RepeatingAnimation *add(QWidget *target, const QString &key, RepeatingAnimation *animation,
                                   Apply apply = {});
    static RepeatingAnimation *forKey(const QWidget *target, const QString &key);
    static QStringList keys(const QWidget *target);
    static void remove(QWidget *target, const QString &key);
    static void removeAll(QWidget *target);

    QList<double> values() const { return m_values; }
    QList<double> keyTimes() const { return m_keyTimes; }
    double duration() const { return m_duration; }
    double repeatCount() const { return m_repeatCount; }

    // Seconds of animation time since it started, not counting the time it was paused.
    double localTime() const;
    // The value now; the last key value once every cycle has run.
    double value() const;
    bool isFinished() const;

    bool isPaused() const { return m_paused; }
    // Freezes the value where it stands (no-op when paused).
    void pause();
    // Goes on from where it was paused (no-op when running).
    void resume();

signals:
    // Every cycle has run (never for an endless one).
    void finished();

private:
    double valueAt(double localTime) const;
    void startTicking();
    void tick();

    QList<double> m_values;
    QList<double> m_keyTimes;
    double m_duration;
    double m_repeatCount;
    qint64 m_beginMs = 0;
    double m_pausedLocal = 0;
    bool m_paused = false;
    bool m_done = false;
    Apply m_apply;
    QPointer<QWidget> m_target;
    Cancelable m_ticker;
};

} // namespace platform
