/*
 * Turns the application's mouse events into touch sequences and runs tap, long-press and pan state
 * machines on them. One manager, an event filter on the application, gathers the enabled gestures
 * of the pressed widget and its ancestors at the press, feeds them moves and the release, and
 * returns finished ones to Possible at the end. The recognizers decide by distance and time and
 * report through setState, which asks the manager whether the gesture may begin, tells it who
 * began or failed, and then runs the actions. Actions can delete gestures, so loops work on copies
 * and guarded pointers.
 */
#include "GestureRecognizer.h"

#include "../Clock.h"
#include "../DispatchQueue.h"
#include "Control.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSet>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <optional>

namespace platform {

namespace {
// Compared with a strict "greater than" in global coordinates: a move of (6, 8) is exactly 10 away
// and still counts as resting, one of (7, 8) does not. The same limit fails a tap or a waiting
// long press and starts a pan.
constexpr double kMovementSlop = 10.0;

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}
} // namespace

// Sees every touch of the application (an application-wide event filter) and hands it to the
// gestures of the touched view and its ancestors.
class GestureManager : public QObject {
public:
    // Created by the first recognizer and never deleted, so a recognizer destroyed late can still
    // unregister. The constructor uses qApp, so the QApplication must exist before the first
    // gesture is made.
    static GestureManager &shared()
    {
        static GestureManager *manager = new GestureManager;
        return *manager;
    }

    void registerGesture(GestureRecognizer *g) { m_all.insert(g); }
    void unregisterGesture(GestureRecognizer *g) { m_all.remove(g); }
    bool inSequence() const { return m_down; }

    // Consent from either delegate is enough. Without a delegate the answer is no, so two plain
    // gestures exclude each other.
    static bool canRunTogether(GestureRecognizer *a, GestureRecognizer *b)
    {
        return (a->delegate() && a->delegate()->shouldRecognizeSimultaneouslyWithGestureRecognizer(a, b)) ||
               (b->delegate() && b->delegate()->shouldRecognizeSimultaneouslyWithGestureRecognizer(b, a));
    }

    // Asks the gesture's own delegate first, then looks for a running rival among the touch's
    // candidates. Once the touch is over the candidate list is empty, so a recognition that comes
    // late is held back only by the delegate.
    bool mayBegin(GestureRecognizer *g)
    {
        if (g->delegate() && !g->delegate()->gestureRecognizerShouldBegin(g))
            return false;
        for (const auto &o : std::as_const(m_candidates)) {
            if (!o || o == g)
                continue;
            const auto s = o->state();
            // A recognised tap stays Ended until end() resets it, so it goes on blocking others
            // for the rest of the touch. An ended pan or long press does not block.
            const bool active = s == GestureRecognizer::State::Began || s == GestureRecognizer::State::Changed ||
                                (s == GestureRecognizer::State::Ended && o->isDiscrete());
            if (active && !canRunTogether(g, o))
                return false;
        }
        return true;
    }

    // Runs after the gesture's state is set and before its actions, so rivals have failed by the
    // time the actions run.
    void didBegin(GestureRecognizer *g)
    {
        // Only rivals still in Possible are failed. Failing one can release a gesture that waited
        // for it, whose actions run at once and may change or delete gestures; hence the copy of
        // guarded pointers.
        for (const auto &o : QList<QPointer<GestureRecognizer>>(m_candidates)) {
            if (!o || o == g || o->state() != GestureRecognizer::State::Possible)
                continue;
            if (!canRunTogether(g, o))
                o->setState(GestureRecognizer::State::Failed);
        }
        // Gestures waiting for this one to fail will not be recognised.
        for (GestureRecognizer *w : QSet<GestureRecognizer *>(m_all)) {
            if (w->m_pendingRecognition && w->m_required.contains(g)) {
                w->m_pendingRecognition = false;
                w->setState(GestureRecognizer::State::Failed);
                if (!m_down)
                    w->resetToPossible();
            }
        }
        // From here on the moves of this touch are kept from the views. The nearest Control
        // between the touched widget and the gesture's view, that view included, has probably
        // begun tracking the press already and must be told to drop it.
        if (g->cancelsTouchesInView() && m_down && !m_swallow) {
            m_swallow = true;
            for (QWidget *w = m_target; w; w = w->parentWidget()) {
                if (auto *control = qobject_cast<Control *>(w)) {
                    control->cancelTracking();
                    break;
                }
                if (w == g->view())
                    break;
            }
        }
    }

    // Completes gestures that had met their own conditions but waited for this one. With a single
    // tap that requires a double tap to fail, the first release leaves the single tap pending;
    // 0.35 seconds later the double tap fails and the single tap ends and fires from here. The
    // failing gesture must already be in state Failed, because requirementsPending() reads it.
    void didFail(GestureRecognizer *g)
    {
        for (GestureRecognizer *w : QSet<GestureRecognizer *>(m_all)) {
            // The copied set holds plain pointers, and actions fired earlier in this loop may have
            // deleted a gesture. Membership in m_all is therefore tested before the pointer is
            // followed.
            if (!m_all.contains(w) || !w->m_pendingRecognition || !w->m_required.contains(g))
                continue;
            if (w->requirementsPending())
                continue;
            w->m_pendingRecognition = false;
            w->setState(GestureRecognizer::State::Ended);
            if (!m_down)
                w->resetToPossible();
        }
    }

protected:
    // Qt offers an event to this filter for the window first and then for the widgets it is
    // delivered to. Returning true withholds that delivery; presses are never withheld.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            break;
        default:
            return false;
        }
        auto *me = static_cast<QMouseEvent *>(event);
        const QPointF pos = me->globalPosition();
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget) {
            // The window hears of every move and release of a touch, also when the widget that
            // took the press has been hidden since (a list recycling its rows under the finger),
            // where no widget gets them: the touch's gestures follow the window then.
            if (qobject_cast<QWindow *>(watched))
                followWindow(me);
            // The window's own event passes even when the gestures claimed the touch; the later
            // widget copies are the ones stopped, using the answer kept in m_windowEvent.
            return false;
        }
        // The same move or release handed to the widgets after the window's: handled already.
        if (m_windowEvent && m_windowEvent->type == event->type() && m_windowEvent->timestamp == me->timestamp() &&
            m_windowEvent->pos == pos)
            return m_windowEvent->swallow;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (me->button() != Qt::LeftButton)
                return false;
            if (m_down) {
                if (me->timestamp() == m_pressTimestamp)
                    return false; // a press handed on to a parent is the same touch
                // The release of the last touch never came (it ended outside the window).
                cancelSequence();
            }
            // Kept to tell a press that travels on to a parent widget, with the same timestamp,
            // from a new touch.
            m_pressTimestamp = me->timestamp();
            begin(widget, pos);
            return false;
        case QEvent::MouseMove:
            if (!m_down || !(me->buttons() & Qt::LeftButton))
                return false;
            if (m_lastEventTarget == widget && m_lastMove == pos)
                return m_swallow; // the same move handed on to a parent
            m_lastEventTarget = widget;
            moveTouch(pos);
            return m_swallow;
        case QEvent::MouseButtonRelease:
            if (!m_down || me->button() != Qt::LeftButton)
                return false;
            return endTouch(pos);
        default:
            return false;
        }
    }

private:
    GestureManager() { qApp->installEventFilter(this); }

    // The touch's gestures hear of a move; returns whether the views under it are kept from it.
    bool moveTouch(const QPointF &pos)
    {
        m_lastMove = pos;
        for (const auto &g : QList<QPointer<GestureRecognizer>>(m_candidates)) {
            if (!g || !isLive(g))
                continue;
            // Stored before the call because locationInView() and the pan's translation read it
            // from within the actions.
            g->m_lastGlobal = pos;
            g->touchesMoved(pos);
        }
        // Read after the gestures have run, so the very move that makes a pan begin is already
        // kept from the views.
        return m_swallow;
    }

    // The touch's gestures hear of its end; returns whether the views under it are kept from it.
    bool endTouch(const QPointF &pos)
    {
        // Taken before the gestures hear of the end: a tap recognised by this release does not
        // keep the release from the views, and end() clears the flag.
        const bool swallow = m_swallow;
        for (const auto &g : QList<QPointer<GestureRecognizer>>(m_candidates)) {
            if (!g || !isLive(g))
                continue;
            g->m_lastGlobal = pos;
            g->touchesEnded(pos);
        }
        end();
        return swallow;
    }

    // A move or release as the window gets it, before (or instead of) any widget: the touch's
    // gestures hear of it here once, and the widgets' copies are kept from the views as the
    // gestures decided.
    void followWindow(QMouseEvent *me)
    {
        const QPointF pos = me->globalPosition();
        bool swallow = false;
        if (me->type() == QEvent::MouseMove && m_down && (me->buttons() & Qt::LeftButton)) {
            m_lastEventTarget = nullptr;
            swallow = moveTouch(pos);
        } else if (me->type() == QEvent::MouseButtonRelease && m_down && me->button() == Qt::LeftButton) {
            swallow = endTouch(pos);
        } else {
            return;
        }
        // Type, timestamp and position identify the widget copies of this event, so eventFilter()
        // gives them the same answer without feeding the gestures twice.
        m_windowEvent = WindowEvent{me->type(), me->timestamp(), pos, swallow};
    }

    // A gesture that ended, failed or was cancelled hears nothing more of the touch until it is
    // reset.
    static bool isLive(GestureRecognizer *g)
    {
        const auto s = g->state();
        return s == GestureRecognizer::State::Possible || s == GestureRecognizer::State::Began ||
               s == GestureRecognizer::State::Changed;
    }

    // Stops before the gesture's own view, so a tap gesture attached to a control itself still
    // gets its touches. Disabled controls do not count.
    static bool touchOnControl(QWidget *touched, QWidget *gestureView)
    {
        for (QWidget *w = touched; w && w != gestureView; w = w->parentWidget()) {
            if (auto *c = qobject_cast<Control *>(w); c && c->isEnabled())
                return true;
        }
        return false;
    }

    void begin(QWidget *target, const QPointF &pos)
    {
        m_down = true;
        // An old window event must not match an event of the new touch.
        m_windowEvent.reset();
        m_swallow = false;
        m_target = target;
        m_lastEventTarget = nullptr;
        m_candidates.clear();
        // Walking from the touched widget upwards gives the candidates their order, innermost
        // first, which later decides who hears each move first and so who may begin first.
        for (QWidget *w = target; w; w = w->parentWidget()) {
            for (GestureRecognizer *g : gestureRecognizers(w)) {
                if (!g->isEnabled() || !w->isVisible())
                    continue;
                // A single tap on a control belongs to the control.
                auto *tap = qobject_cast<TapGestureRecognizer *>(g);
                if (tap && tap->numberOfTapsRequired() == 1 && touchOnControl(target, w))
                    continue;
                if (g->delegate() && !g->delegate()->shouldReceiveTouch(g, target))
                    continue;
                m_candidates.append(g);
            }
        }
        // Touches are handed out only after the candidate list is complete, so a gesture that
        // changes state here already meets its rivals.
        for (const auto &g : QList<QPointer<GestureRecognizer>>(m_candidates)) {
            if (!g || g->state() != GestureRecognizer::State::Possible)
                continue;
            g->m_lastGlobal = pos;
            g->touchesBegan(pos);
        }
    }

    // Closes a touch whose release was missed. Running gestures become Cancelled, which fires
    // their actions; undecided ones fail silently, though a failure may release a gesture waiting
    // for it.
    void cancelSequence()
    {
        for (const auto &g : QList<QPointer<GestureRecognizer>>(m_candidates)) {
            if (!g)
                continue;
            if (g->state() == GestureRecognizer::State::Began || g->state() == GestureRecognizer::State::Changed)
                g->setState(GestureRecognizer::State::Cancelled);
            else if (g->state() == GestureRecognizer::State::Possible)
                g->setState(GestureRecognizer::State::Failed);
        }
        end();
    }

    // Resets only finished gestures. One still in Possible is left alone on purpose: a double tap
    // between its taps keeps its count of 1, and a pending single tap keeps its pending mark.
    void end()
    {
        m_down = false;
        const auto candidates = m_candidates;
        m_candidates.clear();
        for (const auto &g : candidates) {
            if (!g)
                continue;
            const auto s = g->state();
            if (s == GestureRecognizer::State::Ended || s == GestureRecognizer::State::Cancelled ||
                s == GestureRecognizer::State::Failed)
                g->resetToPossible();
        }
        m_target = nullptr;
        m_swallow = false;
    }

    struct WindowEvent {
        QEvent::Type type;
        quint64 timestamp;
        QPointF pos;
        bool swallow;
    };

    // Plain pointers, valid because the constructor adds and the destructor removes each gesture.
    // Pending gestures are searched here, since m_candidates is emptied when the touch ends.
    QSet<GestureRecognizer *> m_all;
    QList<QPointer<GestureRecognizer>> m_candidates;
    std::optional<WindowEvent> m_windowEvent; // the last move or release the window handed on
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_lastEventTarget;
    QPointF m_lastMove;
    bool m_down = false;
    bool m_swallow = false;
    quint64 m_pressTimestamp = 0;
};

// ---- GestureRecognizer ----------------------------------------------------------------------

GestureRecognizer::GestureRecognizer(Action action)
{
    // An empty std::function throws when called, so it is not stored.
    if (action)
        m_actions.append(std::move(action));
    GestureManager::shared().registerGesture(this);
}

GestureRecognizer::~GestureRecognizer() { GestureManager::shared().unregisterGesture(this); }

void GestureRecognizer::addTarget(Action action)
{
    if (action)
        m_actions.append(std::move(action));
}

QWidget *GestureRecognizer::view() const { return qobject_cast<QWidget *>(parent()); }

void GestureRecognizer::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // A running gesture is cancelled first so that its actions hear of the end; the reset itself
    // fires nothing.
    if (!enabled) {
        if (m_state == State::Began || m_state == State::Changed)
            setState(State::Cancelled);
        m_pendingRecognition = false;
        resetToPossible();
    }
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer *other)
{
    // A gesture requiring itself would wait for its own failure and never be recognised.
    if (other && other != this)
        m_required.append(other);
}

// Only gestures that could still be recognised hold this one back: deleted, disabled or unattached
// ones are passed over. A failure counts until that gesture is reset, normally at the end of the
// touch.
bool GestureRecognizer::requirementsPending() const
{
    for (const auto &r : m_required) {
        if (r && r->isEnabled() && r->view() && r->state() != State::Failed)
            return true;
    }
    return false;
}

// Without an argument and without a view, the global position is returned unchanged.
QPointF GestureRecognizer::locationInView(const QWidget *v) const
{
    const QWidget *target = v ? v : view();
    if (!target)
        return m_lastGlobal;
    return m_lastGlobal - QPointF(target->mapToGlobal(QPoint(0, 0)));
}

void GestureRecognizer::fire()
{
    // Actions may add further targets or delete the gesture. The copy keeps the loop valid, and
    // the guarded pointer stops it after a deletion.
    const auto actions = m_actions;
    QPointer<GestureRecognizer> self(this);
    for (const Action &a : actions) {
        if (!self)
            return;
        a(this);
    }
}

// Applies the transitions allowed from the current state and ignores the rest, so subclasses may
// ask freely: Changed on a gesture that never began does nothing. Actions run for Began, Changed,
// Ended and Cancelled, not for Failed.
void GestureRecognizer::setState(State state)
{
    GestureManager &manager = GestureManager::shared();
    QPointer<GestureRecognizer> self(this);
    switch (state) {
    case State::Possible:
        resetToPossible();
        return;
    case State::Began:
    case State::Ended:
        if (m_state == State::Possible) {
            if (state == State::Ended && requirementsPending()) {
                // The state stays Possible while waiting; didFail() later asks for Ended again, or
                // didBegin() fails this gesture if the required one is recognised.
                m_pendingRecognition = true;
                return;
            }
            if (!manager.mayBegin(this)) {
                setState(State::Failed);
                return;
            }
            // Set before didBegin(), because a gesture released there goes through mayBegin() and
            // must see this one as active.
            m_state = state;
            manager.didBegin(this);
            if (self)
                fire();
            return;
        }
        if (m_state == State::Began || m_state == State::Changed) {
            // Asking for Began again while running is reported as Changed.
            m_state = state == State::Began ? State::Changed : State::Ended;
            fire();
        }
        return;
    case State::Changed:
        if (m_state == State::Began || m_state == State::Changed) {
            m_state = State::Changed;
            fire();
        }
        return;
    case State::Cancelled:
        if (m_state == State::Began || m_state == State::Changed) {
            m_state = State::Cancelled;
            fire();
        }
        return;
    case State::Failed:
        // Stops a second failure from notifying the waiting gestures again.
        if (m_state == State::Failed)
            return;
        m_state = State::Failed;
        m_pendingRecognition = false;
        manager.didFail(this);
        // During a touch the state stays Failed, which shuts the gesture out until end() resets
        // it. Outside a touch, as when a tap's wait runs out, no end() will follow, so it is reset
        // here.
        if (self && !manager.inSequence())
            resetToPossible();
        return;
    }
}

void GestureRecognizer::resetToPossible()
{
    m_state = State::Possible;
    m_pendingRecognition = false;
    reset();
}

// ---- Tap ------------------------------------------------------------------------------------

TapGestureRecognizer::TapGestureRecognizer(Action action, int numberOfTapsRequired)
    : GestureRecognizer(std::move(action)), m_required(qMax(1, numberOfTapsRequired))
{
}

TapGestureRecognizer::~TapGestureRecognizer() { m_wait.cancel(); }

void TapGestureRecognizer::touchesBegan(const QPointF &pos)
{
    // The next tap has come in time, so the wait must not fail the gesture while the finger is
    // down. The start is taken anew, so each tap is measured from its own press.
    m_wait.cancel();
    m_start = pos;
}

void TapGestureRecognizer::touchesMoved(const QPointF &pos)
{
    if (state() == State::Possible && distance(pos, m_start) > kMovementSlop)
        setState(State::Failed);
}

void TapGestureRecognizer::touchesEnded(const QPointF &)
{
    if (state() != State::Possible)
        return;
    // With two taps required, the first release makes the count 1 and starts the wait; the second
    // makes it 2 and ends the gesture.
    if (++m_taps >= m_required) {
        setState(State::Ended);
        return;
    }
    QPointer<TapGestureRecognizer> self(this);
    m_wait = mainQueue().after(kTapInterval, [self] {
        if (self && self->state() == State::Possible)
            self->setState(State::Failed);
    });
}

void TapGestureRecognizer::reset()
{
    m_taps = 0;
    m_wait.cancel();
}

// ---- Long press -----------------------------------------------------------------------------

LongPressGestureRecognizer::LongPressGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

LongPressGestureRecognizer::~LongPressGestureRecognizer() { m_timer.cancel(); }

void LongPressGestureRecognizer::touchesBegan(const QPointF &pos)
{
    m_start = pos;
    QPointer<LongPressGestureRecognizer> self(this);
    m_timer.cancel();
    // A resting finger sends no events, so the timer is what begins the gesture. The callback
    // checks again that the gesture is alive, undecided and still within a touch.
    m_timer = mainQueue().after(m_duration, [self] {
        if (self && self->state() == State::Possible && GestureManager::shared().inSequence())
            self->setState(State::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const QPointF &pos)
{
    if (state() == State::Possible) {
        if (distance(pos, m_start) > kMovementSlop) {
            m_timer.cancel();
            setState(State::Failed);
        }
        return;
    }
    // Once the press has begun, the slop no longer matters and each move is reported as Changed.
    setState(State::Changed);
}

void LongPressGestureRecognizer::touchesEnded(const QPointF &)
{
    m_timer.cancel();
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

void LongPressGestureRecognizer::reset() { m_timer.cancel(); }

// ---- Pan ------------------------------------------------------------------------------------

PanGestureRecognizer::PanGestureRecognizer(Action action) : GestureRecognizer(std::move(action)) {}

QPointF PanGestureRecognizer::translationInView(const QWidget *) const { return lastGlobalPosition() - m_start; }

void PanGestureRecognizer::setTranslation(const QPointF &translation, const QWidget *)
{
    // Shifts the start so that translationInView() gives the requested value. With start x 100 and
    // finger at 130 the translation is 30; setting 0 moves the start to 130, and a move to 135
    // then reads 5.
    m_start = lastGlobalPosition() - translation;
}

QPointF PanGestureRecognizer::velocityInView(const QWidget *) const { return m_velocity; }

void PanGestureRecognizer::touchesBegan(const QPointF &pos)
{
    m_start = pos;
    m_lastPos = pos;
    m_lastMs = Clock::nowMs();
    m_velocity = {};
}

void PanGestureRecognizer::touchesMoved(const QPointF &pos)
{
    const qint64 now = Clock::nowMs();
    const qint64 dt = now - m_lastMs;
    // Moves within the same millisecond are skipped without updating m_lastPos, so their distance
    // counts in the next sample and nothing is divided by zero.
    if (dt > 0) {
        const QPointF v = (pos - m_lastPos) * (1000.0 / double(dt));
        // Favours the newest sample while damping jitter: 8 points in 16 ms is 500 points per
        // second, and after an earlier 250 the result is 500 * 0.8 + 250 * 0.2 = 450. The first
        // sample is taken whole.
        m_velocity = m_velocity.isNull() ? v : v * 0.8 + m_velocity * 0.2;
        m_lastPos = pos;
        m_lastMs = now;
    }
    if (state() == State::Possible) {
        // The start is not moved when the pan begins, so the first translation already includes
        // the distance that crossed the slop.
        if (distance(pos, m_start) > kMovementSlop)
            setState(State::Began);
        return;
    }
    setState(State::Changed);
}

void PanGestureRecognizer::touchesEnded(const QPointF &)
{
    // A finger that rested before lifting leaves no speed behind.
    if (Clock::nowMs() - m_lastMs > 100)
        m_velocity = {};
    if (state() == State::Possible)
        setState(State::Failed);
    else
        setState(State::Ended);
}

// Runs from end() after the Ended actions, which can therefore still read the final velocity.
void PanGestureRecognizer::reset() { m_velocity = {}; }

// ---- attaching ------------------------------------------------------------------------------

void addGestureRecognizer(QWidget *view, GestureRecognizer *gesture)
{
    if (!view || !gesture)
        return;
    // The parent link is the attachment: view() reads it, the view deletes its gestures with
    // itself, and attaching to another view moves the gesture there.
    gesture->setParent(view);
}

void removeGestureRecognizer(QWidget *view, GestureRecognizer *gesture)
{
    // Removing deletes the gesture, so the caller's pointer is dead afterwards. A gesture attached
    // to another view is left alone.
    if (gesture && gesture->parent() == view)
        delete gesture;
}

QList<GestureRecognizer *> gestureRecognizers(const QWidget *view)
{
    if (!view)
        return {};
    // Direct children only, because begin() visits each ancestor itself and would otherwise
    // collect a nested view's gestures more than once.
    return view->findChildren<GestureRecognizer *>(Qt::FindDirectChildrenOnly);
}

} // namespace platform
