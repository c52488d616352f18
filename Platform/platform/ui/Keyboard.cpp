/*
 * Shows one on-screen keyboard for the whole process and slides it in and out. setFirstResponder
 * records the input, and update shows or hides the keyboard to match it. Both ways compute begin
 * and end frames in window coordinates, store the new state in m_frame, post the notifications and
 * only then move the host view, after checking that no observer changed the situation. moveHost
 * animates the host and at each step refits the window's mask and tells the tracking handlers. An
 * empty m_frame means the keyboard is away or leaving.
 */
#include "Keyboard.h"

#include "../Device.h"
#include "../NotificationCenter.h"
#include "Animation.h"
#include "KeyboardHostView.h"
#include "ViewController.h"
#include "Window.h"

#include <QRegion>

#include <algorithm>

namespace platform {

namespace {
// Each edge value moves linearly: t of 0 gives a, 1 gives b; easing is left to the animation's
// curve.
QRectF lerp(const QRectF &a, const QRectF &b, double t)
{
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}

// The container's top left in window coordinates.
QPointF originOf(const QWidget *container)
{
    return container ? convertRect(container, QRectF(), nullptr).topLeft() : QPointF();
}
} // namespace

Keyboard &Keyboard::shared()
{
    static Keyboard keyboard;
    return keyboard;
}

double Keyboard::heightForKeyboardType(KeyboardType type)
{
    // Four rows of keys, the suggestion strip over letter keyboards and, on a screen with a
    // home indicator, the strip with the language and dictation keys under them.
    // A device that states its heights has them used as they stand.
    const ScreenMetrics screen = Device::current().screen();
    // With a home indicator and no stated heights a number pad is 216 + 75 = 291 high and a letter
    // keyboard 216 + 44 + 75 = 335.
    const double bottom = screen.homeIndicatorHeight > 0 ? 75 : 0;
    switch (type) {
    case KeyboardType::NumberPad:
    case KeyboardType::PhonePad:
    case KeyboardType::DecimalPad:
    case KeyboardType::ASCIICapableNumberPad:
        return screen.numberPadKeyboardHeight > 0 ? screen.numberPadKeyboardHeight : 216 + bottom;
    default:
        return screen.keyboardHeight > 0 ? screen.keyboardHeight : 216 + 44 + bottom;
    }
}

QRectF Keyboard::frame() const { return m_frame; }

// A host without a parent counts as absent: the end of a hide detaches it but keeps it for the
// next show.
KeyboardHostView *Keyboard::hostView() const { return m_host && m_host->parentWidget() ? m_host.data() : nullptr; }

QWidget *Keyboard::hostContainer()
{
    Window *app = nullptr;
    // The last window that is neither the keyboard's own nor a layer wins.
    for (Window *w : Window::windows())
        if (w != m_window && !w->isLayer())
            app = w;
    if (!app)
        return nullptr;
    // The keyboard's window is reused while it still belongs to that app window, and rebuilt when
    // another one takes its place.
    if (!m_window || m_window->parentWidget() != app) {
        // A window of its own over the app's, so it stands above presented screens too; the
        // last window, whose root view holds the host as the keyboard-height lookup expects.
        if (m_host && m_window && m_host->parentWidget() == m_window->rootViewController()->viewIfLoaded())
            m_host->setParent(nullptr);
        // Deleting a widget deletes its children, so the host had to be taken out first; show()
        // puts it into the new container.
        delete m_window.data();
        m_window = new Window(app);
        m_window->setObjectName(QStringLiteral("keyboardWindow"));
        m_window->setWindowLevel(Window::kLevelInputPanel);
        auto *root = new ViewController;
        m_window->setRootViewController(root);
        if (auto *v = qobject_cast<View *>(root->view()))
            v->setBackgroundColor(Qt::transparent);
        m_window->setBackgroundColor(Qt::transparent);
        // Its mask follows the keyboard, which fills it with its opaque background and keys:
        // what the app's window holds under the keyboard is not drawn.
        m_window->setAttribute(Qt::WA_OpaquePaintEvent);
        m_window->setGeometry(app->rect());
        m_window->setMask(QRegion());
        m_window->hide();
    }
    return m_window->rootViewController()->view();
}

void Keyboard::updateWindowMask()
{
    if (!m_window)
        return;
    if (!m_host || m_host->isHidden() || m_host->parentWidget() == nullptr) {
        m_window->hide();
        return;
    }
    // toAlignedRect rounds outwards, so a host at a fractional position during the slide is not
    // cut at its edges.
    m_window->setMask(QRegion(convertRect(m_host, QRectF(m_host->rect()), m_window).toAlignedRect()));
    m_window->show();
    m_window->raise();
}

void Keyboard::setFirstResponder(TextInput *input)
{
    if (m_first == input)
        return;
    TextInput *old = m_first;
    // The new input is stored before the old one ends editing, so whatever runs during the
    // hand-over already sees the new first responder. Showing or hiding is left to update().
    m_first = input;
    if (old)
        old->endEditingForHandOver();
}

void Keyboard::update()
{
    if (m_first)
        show(m_first);
    else
        hide();
}

void Keyboard::show(TextInput *input)
{
    QWidget *container = hostContainer();
    const QPointF origin = originOf(container);
    // Without an app window there is nothing to draw in, but the frame is still worked out from
    // the screen size and the notifications are still posted.
    const QRectF bounds = container ? QRectF(origin, QSizeF(container->size()))
                                    : QRectF(QPointF(0, 0), Device::current().screen().size);
    QWidget *accessory = input->inputAccessoryView();
    if (container) {
        if (!m_host)
            m_host = new KeyboardHostView;
        if (m_host->parentWidget() != container)
            m_host->setParent(container);
        m_host->setKeyboardType(input->keyboardType());
        m_host->setReturnKeyType(input->returnKeyType());
        // The accessory belongs to the input, so the previous one is only hidden and detached
        // here, not deleted.
        if (m_accessoryShown && m_accessoryShown != accessory) {
            m_accessoryShown->hide();
            m_accessoryShown->setParent(nullptr);
        }
        m_host->setAccessoryView(accessory);
        m_accessoryShown = accessory;
    }
    const double height = heightForKeyboardType(input->keyboardType()) + KeyboardHostView::heightOfAccessory(accessory);
    // In a container 800 high at the window's top, a keyboard of 335 ends at y 465. If it was away
    // it begins one height lower, at 800, just out of view; otherwise it begins at its present
    // frame, as when the keyboard type changes.
    const QRectF end(bounds.left(), bounds.top() + bounds.height() - height, bounds.width(), height);
    const QRectF begin = m_frame.isEmpty() ? end.translated(0, height) : m_frame;
    // Stored before posting, so an observer that asks for frame() gets the place the keyboard is
    // going to.
    m_frame = end;
    post(KeyboardWillShowNotification, begin, end);
    post(KeyboardWillChangeFrameNotification, begin, end);
    // An observer may have ended editing, or moved it to another input, meanwhile.
    if (m_first != input || !m_host || !container || m_host->parentWidget() != container)
        return;
    m_host->show();
    m_host->raise();
    // The frames are in window coordinates, while the host is placed relative to its container,
    // hence the shift by the origin.
    moveHost(begin.translated(-origin), end.translated(-origin), false);
    updateWindowMask();
}

void Keyboard::hide()
{
    // Nothing is shown, or a hide has already begun, so the notifications are not posted twice.
    if (m_frame.isEmpty())
        return;
    const QRectF begin = m_frame;
    const QRectF end = begin.translated(0, begin.height());
    m_frame = QRectF();
    post(KeyboardWillHideNotification, begin, end);
    post(KeyboardWillChangeFrameNotification, begin, end);
    // If an observer gave an input the focus during the posts, the host must not slide away under
    // it.
    if (m_first || !m_host || !m_host->parentWidget())
        return;
    const QPointF origin = originOf(m_host->parentWidget());
    moveHost(begin.translated(-origin), end.translated(-origin), true);
}

void Keyboard::moveHost(const QRectF &from, const QRectF &to, bool removeWhenDone)
{
    // Only one motion may drive the host, so a show during a hide takes over from it.
    m_motion.cancel();
    QPointer<KeyboardHostView> host = m_host;
    host->setFrame(from);
    const bool opening = !removeWhenDone;
    // Handlers hear the starting position at once, before the first animation step.
    track(from, opening);
    m_motion = Animation::animate(
        kAnimationDuration,
        [this, host, from, to, opening](double t) {
            if (!host)
                return;
            host->setFrame(lerp(from, to, t));
            // The mask has to move with the host at each step, or the part outside the old mask
            // would not be seen.
            updateWindowMask();
            track(host->frame(), opening);
        },
        [this, host, removeWhenDone](bool finished) {
            // Removal happens only after a hide that ran to its end with no new first responder;
            // an interrupted hide leaves the host in place for the show that replaced it.
            if (!finished || !removeWhenDone || !host || m_first)
                return;
            // Gone from the screen: the keyboard-height lookup finds nothing any more.
            if (m_accessoryShown) {
                m_accessoryShown->hide();
                m_accessoryShown->setParent(nullptr);
            }
            host->setAccessoryView(nullptr);
            host->hide();
            host->setParent(nullptr);
            updateWindowMask();
        },
        Animation::Curve::EaseOut);
}

Keyboard::TrackingToken Keyboard::addTracking(QWidget *view, TrackingHandler handler)
{
    // The token identifies the entry for removeTracking, since handlers cannot be compared with
    // each other.
    const TrackingToken token = ++m_nextTracking;
    m_tracking.push_back({token, view, std::move(handler)});
    return token;
}

void Keyboard::removeTracking(TrackingToken token)
{
    std::erase_if(m_tracking, [token](const Tracking &t) { return t.token == token; });
}

void Keyboard::track(const QRectF &frameInHost, bool opening)
{
    QWidget *container = m_host ? m_host->parentWidget() : nullptr;
    if (!container)
        return;
    // A handler may remove itself (or others) while it runs: work on a copy.
    const std::vector<Tracking> handlers = m_tracking;
    for (const Tracking &t : handlers) {
        // The copy can still hold entries that an earlier handler removed in this same round, so
        // each is looked up in the live list before it is called. Entries whose view is gone are
        // skipped.
        if (!t.view || !std::any_of(m_tracking.begin(), m_tracking.end(),
                                    [&](const Tracking &live) { return live.token == t.token; }))
            continue;
        // Each handler gets the frame in its own view's coordinates, so it can compare it with its
        // content directly.
        const QRectF inView = convertRect(container, frameInHost, t.view);
        t.handler(inView, opening, !opening);
    }
}

void Keyboard::post(const QString &name, const QRectF &begin, const QRectF &end)
{
    // Observers get both frames with the duration and curve, so they can move their content in
    // step with the keyboard. The duration is the effective one, not the bare constant.
    NotificationCenter::defaultCenter().post(name, {},
                                             {{KeyboardFrameBeginUserInfoKey, begin},
                                              {KeyboardFrameEndUserInfoKey, end},
                                              {KeyboardAnimationDurationUserInfoKey, Animation::effectiveDuration(kAnimationDuration)},
                                              {KeyboardAnimationCurveUserInfoKey, kAnimationCurve}});
}

} // namespace platform
