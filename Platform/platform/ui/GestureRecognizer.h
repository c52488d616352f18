#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QWidget;

namespace platform PLATFORM_EXPORT {

class GestureRecognizer;

// Optional answers that decide whether and with whom a gesture may run.
class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer *) { return true; }
    virtual bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer *, GestureRecognizer *) { return false; }
    virtual bool shouldReceiveTouch(GestureRecognizer *, QWidget *) { return true; }
};

// A gesture on a view, fed with the touches (mouse presses, moves and releases) that start on
// the view or inside it. When several gestures see one touch, the innermost goes first; once
// one begins, those that may not run alongside it fail. A gesture that begins with
// cancelsTouchesInView takes the touch away from the view under the finger.
class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum class State { Possible, Began, Changed, Ended, Cancelled, Failed };
    using Action = std::function<void(GestureRecognizer *)>;

    explicit GestureRecognizer(Action action = {});
    ~GestureRecognizer() override;

    void addTarget(Action action);

    QWidget *view() const;
    State state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    GestureRecognizerDelegate *delegate() const { return m_delegate; }
    void setDelegate(GestureRecognizerDelegate *delegate) { m_delegate = delegate; }
    bool cancelsTouchesInView() const { return m_cancelsTouches; }
    void setCancelsTouchesInView(bool cancels) { m_cancelsTouches = cancels; }
    // This gesture is recognised only once the other has failed.
    void requireGestureRecognizerToFail(GestureRecognizer *other);

    // Where the touch is, in the coordinates of the view (the gesture's view when null).
    QPointF locationInView(const QWidget *view = nullptr) const;

protected:
    virtual void touchesBegan(const QPointF &globalPos) = 0;
    virtual void touchesMoved(const QPointF &globalPos) = 0;
    virtual void touchesEnded(const QPointF &globalPos) = 0;
    virtual void reset() {}
    // Discrete gestures (taps) go straight from Possible to Ended.
    virtual bool isDiscrete() const { return false; }

    void setState(State state);
    QPointF lastGlobalPosition() const { return m_lastGlobal; }

private:
    friend class GestureManager;
    void fire();
    void resetToPossible();
    bool requirementsPending() const;

    QList<Action> m_actions;
    State m_state = State::Possible;
    bool m_enabled = true;
    bool m_cancelsTouches = true;
    bool m_pendingRecognition = false;
    GestureRecognizerDelegate *m_delegate = nullptr;
    QList<QPointer<GestureRecognizer>> m_required;
    QPointF m_lastGlobal;
};

class TapGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit TapGestureRecognizer(Action action = {}, int numberOfTapsRequired = 1);
    ~TapGestureRecognizer() override;
    int numberOfTapsRequired() const { return m_required; }
    void setNumberOfTapsRequired(int taps) { m_required = qMax(1, taps); }

    // Seconds that may pass between the taps of a multiple tap.
    static constexpr double kTapInterval = 0.35;

protected:
    void touchesBegan(const QPointF &globalPos) override;
    void touchesMoved(const QPointF &globalPos) override;
    void touchesEnded(const QPointF &globalPos) override;
    void reset() override;
    bool isDiscrete() const override { return true; }

private:
    int m_required;
    int m_taps = 0;
    QPointF m_start;
    Cancelable m_wait;
};

class LongPressGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit LongPressGestureRecognizer(Action action = {});
    ~LongPressGestureRecognizer() override;
    double minimumPressDuration() const { return m_duration; }
    void setMinimumPressDuration(double seconds) { m_duration = seconds; }

protected:
    void touchesBegan(const QPointF &globalPos) override;
    void touchesMoved(const QPointF &globalPos) override;
    void touchesEnded(const QPointF &globalPos) override;
    void reset() override;

private:
    double m_duration = 0.5;
    QPointF m_start;
    Cancelable m_timer;
};

class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit PanGestureRecognizer(Action action = {});

    // Movement since the touch went down (or since setTranslation), in points.
    QPointF translationInView(const QWidget *view = nullptr) const;
    void setTranslation(const QPointF &translation, const QWidget *view = nullptr);
    // Points per second, from the recent moves on the platform clock.
    QPointF velocityInView(const QWidget *view = nullptr) const;

protected:
    void touchesBegan(const QPointF &globalPos) override;
    void touchesMoved(const QPointF &globalPos) override;
    void touchesEnded(const QPointF &globalPos) override;
    void reset() override;

private:
    QPointF m_start;
    QPointF m_lastPos;
    qint64 m_lastMs = 0;
    QPointF m_velocity;
};

// Attaches the gesture to the view, which then owns it.
void addGestureRecognizer(QWidget *view, GestureRecognizer *gesture);
void removeGestureRecognizer(QWidget *view, GestureRecognizer *gesture);
QList<GestureRecognizer *> gestureRecognizers(const QWidget *view);

} // namespace platform
