/*
 * Stacks a root view controller's view, the chain of controllers presented over it, nested
 * windows, popups and the screen's bars. present and dismiss change the chain, animate, and leave
 * their remaining work as a closure in m_finishTransition; the next change runs that closure
 * first, so it starts from a settled chain. Frames, visibility and the look of the status bar are
 * derived from the same chain. Tasks given to afterFirstFrame wait for an event posted by the
 * first paint or for a deadline, whichever comes first.
 */
#include "Window.h"
#include "PopupLayer.h"

#include "../Clock.h"
#include "../Device.h"
#include "../Application.h"
#include "../DispatchQueue.h"
#include "../NotificationCenter.h"
#include "Animation.h"
#include "Style.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <memory>

namespace platform {

namespace {
// Windows in the order they were made, nested ones included. The static lives in a function so
// that it exists at its first use, whatever the order of other initialisation.
QList<QPointer<Window>> &allWindows()
{
    static QList<QPointer<Window>> list;
    return list;
}
QPointer<Window> g_keyWindow;
QPointer<Window> g_delegateWindow;

// Posted by the first paint with low priority: it comes after the paint and after the normal
// events queued meanwhile.
const QEvent::Type kFirstFrameDoneEvent = QEvent::Type(QEvent::registerEventType());
// Work held for a first frame that does not come runs this long after it was first given.
// LUMORA_FIRST_FRAME_WAIT (seconds) lengthens it where drawing is slow by design (a sanitizer
// build), so that what waits for the frame can still be told from what came before it.
double firstFrameDeadline()
{
    bool ok = false;
    const double seconds = qEnvironmentVariable("LUMORA_FIRST_FRAME_WAIT").toDouble(&ok);
    // Text that is not a number, zero and negative values all give 1 second; 2.5 gives 2.5
    // seconds.
    return ok && seconds > 0 ? seconds : 1.0;
}

constexpr double kPresentDuration = 0.35;
constexpr double kFadeDuration = 0.25;
// Space between the bottom of the status bar and the top of a sheet.
constexpr double kSheetGap = 10;

// A View takes the alpha itself; another widget gets an opacity effect. At full opacity the effect
// is removed, so that the widget paints directly again, and between it is reused, as an animation
// calls this at each step.
void setOpacity(QWidget *w, double alpha)
{
    if (!w)
        return;
    if (auto *v = qobject_cast<View *>(w)) {
        v->setAlpha(alpha);
        return;
    }
    if (alpha >= 1.0) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

void setSheetMask(QWidget *w, bool sheet)
{
    if (!sheet) {
        w->clearMask();
        return;
    }
    QPainterPath path;
    // The path is 20 taller than the widget, so its lower rounded corners fall outside and only
    // the top ones are cut. The mask is made for the size at this moment and has to be set again
    // after a resize.
    path.addRoundedRect(QRectF(0, 0, w->width(), w->height() + 20), 10, 10);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Time, signal, network and battery, drawn like the phone's.
class StatusBarView : public View {
public:
    explicit StatusBarView(Window *window) : View(window), m_window(window)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QPointer<StatusBarView> self(this);
        // The time is shown in minutes, so a repaint each half minute keeps it at most about 30
        // seconds behind.
        m_ticker = mainQueue().every(30.0, [self] {
            if (self)
                self->update();
        });
    }
    ~StatusBarView() override { m_ticker.cancel(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_window->isStatusBarHidden() || height() <= 0)
            return;
        const QColor ink = m_window->statusBarStyle() == StatusBarStyle::LightContent ? QColor(Qt::white) : QColor(Qt::black);
        const QString time = Clock::currentDateTime().toString(QStringLiteral("H:mm"));
        const qreal ratio = devicePixelRatio();
        // The bar changes once a minute: between, a paint (each frame of a window sliding in)
        // copies the bar drawn last.
        if (time != m_drawnTime || ink != m_drawnInk || m_drawn.devicePixelRatio() != ratio ||
            m_drawn.deviceIndependentSize() != QSizeF(size())) {
            // The image is sized in device pixels and told its ratio, so it stays sharp: a bar 400
            // wide at ratio 2 is drawn into 800 pixels and still measures 400 in the painter's
            // coordinates.
            m_drawn = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
            m_drawn.setDevicePixelRatio(ratio);
            m_drawn.fill(Qt::transparent);
            QPainter p(&m_drawn);
            draw(p, ink, time);
            m_drawnTime = time;
            m_drawnInk = ink;
        }
        QPainter(this).drawImage(QPointF(0, 0), m_drawn);
    }

private:
    // Everything is placed around mid, the centre line: a bar 44 high has it at 24, one 20 high at
    // 10. The symbols are laid out from the right edge leftwards, x being the left edge of the
    // current one.
    void draw(QPainter &p, const QColor &ink, const QString &time)
    {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Content sits in the lower part of a tall (notched) bar.
        const double mid = height() > 30 ? height() - 20 : height() / 2.0;
        p.setPen(ink);
        p.setFont(systemFont(15, QFont::DemiBold));
        p.drawText(QRectF(0, mid - 10, width() * 0.3, 20), Qt::AlignCenter, time);

        // 24 is the margin at the right; 25 holds the battery: a body of 22, a gap of 1 and a tip
        // of 1.5.
        double x = width() - 24 - 25;
        // Battery.
        QRectF body(x, mid - 5.5, 22, 11);
        p.setPen(QPen(QColor(ink.red(), ink.green(), ink.blue(), 110), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body, 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(body.adjusted(2, 2, -4, -2), 1.5, 1.5);
        p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 110));
        p.drawRoundedRect(QRectF(body.right() + 1, mid - 2, 1.5, 4), 0.7, 0.7);
        // Network: three arcs.
        x -= 22;
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            const double r = 3 + i * 3.2;
            p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
            // Radii 3, 6.2 and 9.4 around one centre. Qt counts arc angles in sixteenths of a
            // degree, so each arc runs from 45 to 135 degrees, the quarter that opens upwards.
            p.drawArc(QRectF(x + 8 - r, mid + 4 - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(x + 8, mid + 3.2), 1.4, 1.4);
        // Signal: four bars.
        x -= 24;
        for (int i = 0; i < 4; ++i) {
            // Heights 4, 6.4, 8.8 and 11.2; the top is computed from the height, so that the bars
            // share their lower edge.
            const double h = 4 + i * 2.4;
            p.drawRoundedRect(QRectF(x + i * 4.5, mid + 5 - h, 3, h), 1, 1);
        }
    }

    Window *m_window;
    Cancelable m_ticker;
    QImage m_drawn;
    QString m_drawnTime;
    QColor m_drawnInk;
};

// popupLayer(window): present for touches only where one of its subviews lies (its mask), so
// touches elsewhere go to what lies under it as the window finds it, without forwarding.
class PopupLayerView : public View {
public:
    explicit PopupLayerView(Window *window) : View(window)
    {
        setBackgroundColor(Qt::transparent);
        // Without subviews there is nothing to touch; fitToSubviews shows the layer when one
        // appears.
        hide();
    }

protected:
    void childEvent(QChildEvent *event) override
    {
        View::childEvent(event);
        // The layer hears of a subview coming or going by itself, but of its moves, resizes, shows
        // and hides only through this filter.
        if (event->added() && event->child()->isWidgetType())
            event->child()->installEventFilter(this);
        if (event->added() || event->removed())
            fitToSubviews();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            // The filter stays on a widget that has moved to another parent; its events no longer
            // concern this layer.
            if (watched->parent() == this)
                fitToSubviews();
            break;
        default:
            break;
        }
        // The filter only watches: the event goes on to the subview.
        return false;
    }

private:
    // Makes the mask the union of the subviews' rectangles. With popups at y 0 to 50 and 200 to
    // 250, a touch at y 100 falls through to what lies below.
    void fitToSubviews()
    {
        QRegion region;
        for (QObject *child : children()) {
            // isHidden tells of the subview's own state. isVisible would be false for all of them
            // while the layer is hidden, and the layer would then not come back.
            auto *w = qobject_cast<QWidget *>(child);
            if (w && !w->isHidden())
                region += w->geometry();
        }
        if (region.isEmpty()) {
            hide();
            return;
        }
        setMask(region);
        show();
    }
};

View *existingPopupLayer(const Window *window)
{
    // The class has no Q_OBJECT macro, so qobject_cast could not tell it from other views;
    // dynamic_cast can.
    for (QObject *child : window->children()) {
        if (auto *layer = dynamic_cast<PopupLayerView *>(child))
            return layer;
    }
    return nullptr;
}
} // namespace

// The layer is made at the first call for a window and found among its children afterwards, so a
// window that shows no popups carries none.
View *popupLayer(Window *window)
{
    if (!window)
        return nullptr;
    if (View *layer = existingPopupLayer(window))
        return layer;
    auto *layer = new PopupLayerView(window);
    layer->setFrame(QRectF(window->rect()));
    window->setNeedsLayout(); // its place among the layers, at once
    window->layoutIfNeeded();
    return layer;
}

ModalPresentationStyle resolvedPresentationStyle(ModalPresentationStyle style)
{
    // Since the newest system, an automatic presentation is a sheet.
    return style == ModalPresentationStyle::Automatic ? ModalPresentationStyle::PageSheet : style;
}

Window::Window(QWidget *parent)
    : View(parent), m_statusBar(new StatusBarView(this)), m_homeIndicator(new View(this)), m_overlayLayer(new View(this))
{
    m_overlayLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    const ScreenMetrics screen = Device::current().screen();
    setWindowTitle(QStringLiteral("Lumora"));
    // A window inside another window is a layer of that screen. It starts at the full screen size
    // but may be resized, while a window of its own is fixed to it.
    m_layer = qobject_cast<Window *>(parent) != nullptr;
    if (m_layer) {
        // The screen draws the bars over its layers.
        m_statusBar->hide();
        m_homeIndicator->hide();
        setGeometry(QRect(QPoint(0, 0), screen.size.toSize()));
    } else {
        setFixedSize(screen.size.toSize());
    }
    setBackgroundColor(Qt::black);
    // Its paint starts with its fill: while that is opaque, nothing under it is drawn.
    setOpaque(true);
    setAttribute(Qt::WA_NoSystemBackground, false);
    m_homeIndicator->setBackgroundColor(QColor(0, 0, 0, 220));
    m_homeIndicator->setCornerRadius(2.5);
    m_homeIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_homeIndicator->setVisible(!m_layer && screen.homeIndicatorHeight > 0);
    allWindows().append(this);
    // Places the bars. There is no root controller yet, so the chain of presentations is empty.
    layoutSubviews();
}

Window::~Window()
{
    m_firstFrameDeadline.cancel();
    // The closure is dropped without being run. The copy held by an animation still under way
    // guards its use of the window with a QPointer.
    m_finishTransition = nullptr;
    allWindows().removeAll(this);
    allWindows().removeAll(nullptr);
    // The key role passes to the most recently made window that is left.
    if (g_keyWindow == this)
        g_keyWindow = allWindows().isEmpty() ? nullptr : allWindows().last();
    // Presented controllers are children of their presenters, so deleting the root takes the whole
    // chain with it.
    if (m_root)
        delete m_root.data();
}

void Window::setRootViewController(ViewController *controller)
{
    if (m_root == controller)
        return;
    // A transition under way still refers to the old chain, so it ends before the chain is taken
    // apart.
    finishTransition();
    ViewController *old = m_root;
    if (old) {
        // What was presented over the old root leaves first, from the top down, while the root is
        // still in place.
        if (old->m_presented)
            removeAt_once(old->m_presented);
        if (isVisible())
            old->beginAppearanceTransition(false, false);
        if (QWidget *v = old->viewIfLoaded()) {
            v->hide();
            // Out of the window's children, the view is no longer deleted together with the
            // window.
            v->setParent(nullptr);
        }
        old->endAppearanceTransition();
        old->setParent(nullptr);
        old->releaseLaterIfOrphan();
    }
    m_root = controller;
    if (!controller)
        return;
    controller->setParent(this);
    QWidget *v = controller->view();
    v->setParent(this);
    setFrameOf(v, QRectF(rect()));
    v->show();
    // Puts the root's view below the window's other children; the bars and layers are then put
    // back in order.
    v->lower();
    raiseOverlays();
    // While the window is hidden the controller hears nothing here: showEvent sends the appearance
    // calls later.
    if (isVisible()) {
        controller->beginAppearanceTransition(true, false);
        controller->endAppearanceTransition();
    }
    setNeedsStatusBarAppearanceUpdate();
}

void Window::afterFirstFrame(std::function<void()> task)
{
    if (!task)
        return;
    if (m_firstFrameDone) {
        task();
        return;
    }
    m_afterFirstFrame.append(std::move(task));
    // Only the first task starts the deadline. Later ones share it, so the wait counts from the
    // first.
    if (m_afterFirstFrame.size() == 1) {
        QPointer<Window> self(this);
        m_firstFrameDeadline = mainQueue().after(firstFrameDeadline(), [self] {
            if (self)
                self->runAfterFirstFrameWork();
        });
    }
}

// Without an app delegate window there is no frame to wait for, so the task runs at once.
void Window::afterLaunchFrame(std::function<void()> task)
{
    if (Window *window = appDelegateWindow())
        window->afterFirstFrame(std::move(task));
    else if (task)
        task();
}

void Window::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    if (m_firstPaintSeen)
        return;
    // Tasks run from the posted event, not inside a paint, and the flag keeps later paints from
    // posting again.
    m_firstPaintSeen = true;
    QCoreApplication::postEvent(this, new QEvent(kFirstFrameDoneEvent), Qt::LowEventPriority);
}

bool Window::event(QEvent *event)
{
    if (event->type() != kFirstFrameDoneEvent)
        return View::event(event);
    runAfterFirstFrameWork();
    return true;
}

void Window::keyPressEvent(QKeyEvent *event)
{
    // The phone's screenshot keys. A layer is part of the app's screen: the key reaches the
    // screen's window through its parent, so one press posts once.
    if (event->key() == Qt::Key_Print && !m_layer && !event->isAutoRepeat()) {
        NotificationCenter::defaultCenter().post(ApplicationUserDidTakeScreenshotNotification);
        event->accept();
        return;
    }
    View::keyPressEvent(event);
}

void Window::runAfterFirstFrameWork()
{
    // The posted event and the deadline both lead here; whichever comes second finds the work
    // done.
    if (m_firstFrameDone)
        return;
    // Set before the tasks run, so that a task which calls afterFirstFrame has its new work run at
    // once and not added to the list being emptied.
    m_firstFrameDone = true;
    m_firstFrameDeadline.cancel();
    // One by one, so that a task that deletes this window ends the rest.
    QPointer<Window> self(this);
    // Each task leaves the list before it is called, so the list is consistent whatever the task
    // does.
    while (self && !m_afterFirstFrame.isEmpty())
        m_afterFirstFrame.takeFirst()();
}

void Window::makeKeyAndVisible()
{
    // Key first, so that code run by the show already finds this window as the key window.
    makeKeyWindow();
    show();
}

void Window::makeKeyWindow() { g_keyWindow = this; }
bool Window::isKeyWindow() const { return g_keyWindow == this; }
Window *Window::keyWindow() { return g_keyWindow; }

QList<Window *> Window::windows()
{
    QList<Window *> out;
    for (const auto &w : allWindows()) {
        if (w)
            out.append(w);
    }
    return out;
}

Window *Window::appDelegateWindow() { return g_delegateWindow; }
void Window::setAppDelegateWindow(Window *window) { g_delegateWindow = window; }

EdgeInsets Window::safeAreaInsets() const
{
    const ScreenMetrics screen = Device::current().screen();
    return EdgeInsets{screen.statusBarHeight, 0, screen.homeIndicatorHeight, 0};
}

// The chain from the root up to the topmost presentation; empty without a root. The index is the
// stacking order, which the cover searches rely on.
QList<ViewController *> Window::presentationLayers() const
{
    QList<ViewController *> out;
    for (ViewController *vc = m_root; vc; vc = vc->m_presented)
        out.append(vc);
    return out;
}

// Finds who decides about the status bar: the topmost full screen presentation, or else the root.
// With a root, a full screen A and a sheet B on it, that is A. From there the choice is handed
// down through child controllers.
ViewController *Window::statusBarController(bool forHidden) const
{
    const QList<ViewController *> layers = presentationLayers();
    ViewController *vc = nullptr;
    for (qsizetype i = layers.size() - 1; i >= 0; --i) {
        if (i == 0 || resolvedPresentationStyle(layers[i]->modalPresentationStyle()) == ModalPresentationStyle::FullScreen) {
            vc = layers[i];
            break;
        }
    }
    // The limit of 32 steps ends the walk if controllers name each other in a circle.
    for (int depth = 0; vc && depth < 32; ++depth) {
        ViewController *child = forHidden ? vc->childViewControllerForStatusBarHidden()
                                          : vc->childViewControllerForStatusBarStyle();
        if (!child || child == vc)
            break;
        vc = child;
    }
    return vc;
}

bool Window::isStatusBarHidden() const
{
    ViewController *vc = statusBarController(true);
    return vc && vc->prefersStatusBarHidden();
}

StatusBarStyle Window::statusBarStyle() const
{
    for (ViewController *vc : presentationLayers()) {
        // Over a sheet the dimmed screen behind needs light content.
        if (resolvedPresentationStyle(vc->modalPresentationStyle()) == ModalPresentationStyle::PageSheet && vc != m_root)
            return StatusBarStyle::LightContent;
    }
    ViewController *vc = statusBarController(false);
    return vc ? vc->preferredStatusBarStyle() : StatusBarStyle::Default;
}

void Window::setNeedsStatusBarAppearanceUpdate() { m_statusBar->update(); }

QRectF Window::frameFor(ViewController *controller) const
{
    // The root fills the window whatever its style says; an automatic style would otherwise make
    // it a sheet.
    if (controller != m_root &&
        resolvedPresentationStyle(controller->modalPresentationStyle()) == ModalPresentationStyle::PageSheet) {
        const double top = safeAreaInsets().top + kSheetGap;
        // With a status bar of 44 and a window 844 high, a sheet starts at 54 and is 790 high,
        // down to the bottom edge.
        return QRectF(0, top, width(), height() - top);
    }
    return QRectF(rect());
}

void Window::layoutSubviews()
{
    for (ViewController *vc : presentationLayers()) {
        // Only loaded views are placed; calling view() here could load one too early.
        if (QWidget *v = vc->viewIfLoaded()) {
            setFrameOf(v, frameFor(vc));
            // The mask depends on the view's size, so it is made again after the frame.
            if (vc != m_root)
                setSheetMask(v, resolvedPresentationStyle(vc->modalPresentationStyle()) == ModalPresentationStyle::PageSheet);
        }
        if (auto dim = m_dims.value(vc))
            dim->setFrame(QRectF(rect()));
    }
    const EdgeInsets safe = safeAreaInsets();
    m_statusBar->setFrame(QRectF(0, 0, width(), safe.top));
    m_homeIndicator->setFrame(QRectF((width() - 134) / 2.0, height() - 8 - 5, 134, 5));
    m_overlayLayer->setFrame(QRectF(rect()));
    // Layout places a popup layer that exists but does not make one.
    if (View *popups = existingPopupLayer(this))
        popups->setFrame(QRectF(rect()));
    raiseOverlays();
}

void Window::setWindowLevel(int level)
{
    m_level = level;
    // Only a nested window has a host, and the host has to restack its layers by the new level.
    if (auto *host = qobject_cast<Window *>(parentWidget()))
        host->raiseOverlays();
}

void Window::raiseOverlays()
{
    // Layers in the order they were shown, a higher level above; the bars over the normal ones.
    QList<Window *> layers = findChildren<Window *>(Qt::FindDirectChildrenOnly);
    std::stable_sort(layers.begin(), layers.end(), [](const Window *a, const Window *b) {
        return a->m_level != b->m_level ? a->m_level < b->m_level : a->m_shownOrder < b->m_shownOrder;
    });
    // raise() puts a widget over its siblings, so the order of these calls is the stacking from
    // below: normal layers, popups, status bar, home indicator, overlay layer, then layers of a
    // higher level.
    for (Window *layer : layers) {
        if (layer->m_level <= kLevelNormal)
            layer->raise();
    }
    if (View *popups = existingPopupLayer(this))
        popups->raise();
    m_statusBar->raise();
    m_homeIndicator->raise();
    m_overlayLayer->raise();
    for (Window *layer : layers) {
        if (layer->m_level > kLevelNormal)
            layer->raise();
    }
}

void Window::showEvent(QShowEvent *event)
{
    View::showEvent(event);
    if (auto *host = qobject_cast<Window *>(parentWidget())) {
        static quint64 shown = 0;
        // The counter is shared by all windows and grows with each show, so a layer shown again
        // comes above the others of its level.
        m_shownOrder = ++shown;
        host->raiseOverlays();
    }
    const QList<ViewController *> layers = presentationLayers();
    for (ViewController *vc : layers) {
        // isVisibleTo leaves out views hidden under a full screen cover. Controllers that are
        // already visible are skipped, so that they do not appear twice.
        if (vc->viewIfLoaded() && vc->viewIfLoaded()->isVisibleTo(this) && !vc->isVisible()) {
            vc->beginAppearanceTransition(true, false);
            vc->endAppearanceTransition();
        }
    }
}

void Window::hideEvent(QHideEvent *event)
{
    View::hideEvent(event);
    // The counterpart of showEvent: visible controllers are told that they disappear together with
    // the window.
    for (ViewController *vc : presentationLayers()) {
        if (vc->isVisible()) {
            vc->beginAppearanceTransition(false, false);
            vc->endAppearanceTransition();
        }
    }
}

// Hides what lies below the topmost full screen presentation. For a root, a full screen and a
// sheet on it, cover is 1: the root's view is hidden, the other two show. Without a full screen
// one, cover stays 0 and all show.
void Window::updateLayerVisibility()
{
    const QList<ViewController *> layers = presentationLayers();
    qsizetype cover = 0;
    for (qsizetype i = layers.size() - 1; i > 0; --i) {
        if (resolvedPresentationStyle(layers[i]->modalPresentationStyle()) == ModalPresentationStyle::FullScreen) {
            cover = i;
            break;
        }
    }
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (QWidget *v = layers[i]->viewIfLoaded())
            v->setVisible(i >= cover);
        if (auto dim = m_dims.value(layers[i]))
            dim->setVisible(i >= cover);
    }
}

void Window::finishTransition()
{
    // Taken out of the member before the call: the closure clears the member itself, and its
    // completion may present again and store a new one.
    if (auto finish = std::move(m_finishTransition)) {
        m_finishTransition = nullptr;
        finish();
    }
}

void Window::present(ViewController *presenter, ViewController *controller, bool animated, ViewController::Completion completion)
{
    // The controller is linked into the chain only after an earlier transition has ended, so that
    // transition's last steps do not see it.
    finishTransition();
    presenter->m_presented = controller;
    controller->m_presenting = presenter;
    controller->setParent(presenter);
    controller->m_beingPresented = true;
    const ModalPresentationStyle style = resolvedPresentationStyle(controller->modalPresentationStyle());
    const bool covers = style == ModalPresentationStyle::FullScreen;
    const bool sheet = style == ModalPresentationStyle::PageSheet;

    QPointer<View> dim;
    if (sheet) {
        // Made before the controller's view is raised, so the dim lies over the presenter and
        // under the sheet.
        dim = new View(this);
        dim->setBackgroundColor(QColor(0, 0, 0, 100));
        dim->setFrame(QRectF(rect()));
        dim->show();
        m_dims.insert(controller, dim);
    }
    QWidget *v = controller->view();
    v->setParent(this);
    const QRectF target = frameFor(controller);
    // The view gets its final size before it moves, so the slide only shifts it and needs no new
    // layout for each frame.
    setFrameOf(v, target);
    setSheetMask(v, sheet);
    v->show();
    v->raise();
    raiseOverlays();

    const bool onScreen = isVisible();
    if (onScreen) {
        // Only a full screen presentation takes the presenter off the screen; under a sheet or a
        // fade it stays visible and hears nothing.
        if (covers)
            presenter->beginAppearanceTransition(false, animated);
        controller->beginAppearanceTransition(true, animated);
    }
    QPointer<Window> self(this);
    // The animation may outlast any of these objects, so the closures check each before use.
    QPointer<ViewController> p(presenter), c(controller);
    // The closure is copied into the animation and into m_finishTransition; the shared flag lets
    // only the first call do the work.
    auto done = std::make_shared<bool>(false);
    auto finish = [self, p, c, covers, onScreen, target, dim, done, completion = std::move(completion)] {
        if (*done)
            return;
        *done = true;
        if (self)
            self->m_finishTransition = nullptr;
        if (c) {
            if (QWidget *v = c->viewIfLoaded()) {
                // Sets the end state explicitly, since the animation may have been cut short on
                // the way.
                setFrameOf(v, target);
                setOpacity(v, 1.0);
            }
            if (dim)
                dim->setAlpha(1.0);
            c->m_beingPresented = false;
            if (onScreen)
                c->endAppearanceTransition();
        }
        if (p && covers && onScreen)
            p->endAppearanceTransition();
        if (self) {
            // Covered views are hidden only now, because they show behind the incoming view while
            // it moves.
            self->updateLayerVisibility();
            self->setNeedsStatusBarAppearanceUpdate();
        }
        // Runs last, when the chain and the views are settled, as it may itself present or
        // dismiss.
        if (completion)
            completion();
    };
    if (!animated || Animation::effectiveDuration(kPresentDuration) <= 0) {
        finish();
        return;
    }
    Cancelable anim;
    if (style == ModalPresentationStyle::FullScreen || sheet) {
        const double from = height();
        anim = Animation::animate(
            kPresentDuration,
            [c, target, from, dim](double t) {
                // At t 0 the view's top lies at the window's lower edge. For a window 844 high and
                // a target top of 54 the shift is 790, then 395 at t 0.5 and 0 at the end.
                if (c && c->viewIfLoaded())
                    setFrameOf(c->viewIfLoaded(), target.translated(0, (from - target.top()) * (1 - t)));
                if (dim)
                    dim->setAlpha(t);
            },
            [finish](bool) { finish(); }, Animation::Curve::EaseOut);
    } else {
        anim = Animation::animate(
            kFadeDuration,
            [c](double t) {
                if (c && c->viewIfLoaded())
                    setOpacity(c->viewIfLoaded(), t);
            },
            [finish](bool) { finish(); });
    }
    // The next change to the chain calls this to stop the motion and jump to the end state.
    m_finishTransition = [anim, finish] {
        anim.cancel();
        finish();
    };
}

// Takes a controller out of the chain at once, without animation. Those presented over it go
// first, so each one is the top of the chain when it is unlinked.
void Window::removeAt_once(ViewController *controller)
{
    if (!controller)
        return;
    if (controller->m_presented)
        removeAt_once(controller->m_presented);
    if (controller->isVisible()) {
        controller->beginAppearanceTransition(false, false);
        controller->endAppearanceTransition();
    }
    if (QWidget *v = controller->viewIfLoaded()) {
        v->hide();
        // A sheet's mask would otherwise stay on the view if it is shown elsewhere later.
        v->clearMask();
        v->setParent(nullptr);
    }
    if (auto dim = m_dims.take(controller))
        dim->deleteLater();
    // Both directions of the link are cleared, or the chain would still lead to the removed
    // controller.
    if (ViewController *presenter = controller->m_presenting)
        presenter->m_presented = nullptr;
    controller->m_presenting = nullptr;
    controller->setParent(nullptr);
    controller->releaseLaterIfOrphan();
}

void Window::dismiss(ViewController *controller, bool animated, ViewController::Completion completion)
{
    finishTransition();
    // Read after finishTransition, which may just have completed a dismissal of this same
    // controller. Without a presenter there is nothing to dismiss, and completion is not called.
    ViewController *presenter = controller->m_presenting;
    if (!presenter)
        return;
    // Whatever is presented over the leaving controller goes without animation; only this
    // controller is animated.
    if (controller->m_presented)
        removeAt_once(controller->m_presented);
    const ModalPresentationStyle style = resolvedPresentationStyle(controller->modalPresentationStyle());
    const bool covers = style == ModalPresentationStyle::FullScreen;

    // What lies under the leaving screen shows during the transition.
    {
        const QList<ViewController *> layers = presentationLayers();
        const qsizetype index = layers.indexOf(controller);
        // Looks down from the leaving controller for the nearest full screen one. In a chain of
        // root, full screen A, sheet B and full screen C, dismissing C gives cover 1: A and B with
        // its dim are shown, and the root stays hidden under A.
        qsizetype cover = 0;
        for (qsizetype i = index - 1; i > 0; --i) {
            if (resolvedPresentationStyle(layers[i]->modalPresentationStyle()) == ModalPresentationStyle::FullScreen) {
                cover = i;
                break;
            }
        }
        for (qsizetype i = cover; i < index; ++i) {
            if (QWidget *v = layers[i]->viewIfLoaded())
                v->show();
            if (auto dim = m_dims.value(layers[i]))
                dim->show();
        }
        raiseOverlays();
    }
    controller->m_beingDismissed = true;
    const bool onScreen = isVisible();
    if (onScreen) {
        controller->beginAppearanceTransition(false, animated);
        // The presenter appears again only if it was covered; it got the matching disappearance in
        // present.
        if (covers)
            presenter->beginAppearanceTransition(true, animated);
    }
    QPointer<Window> self(this);
    QPointer<ViewController> p(presenter), c(controller);
    QPointer<View> dim = m_dims.value(controller);
    auto done = std::make_shared<bool>(false);
    auto finish = [self, p, c, covers, onScreen, dim, done, completion = std::move(completion)] {
        if (*done)
            return;
        *done = true;
        if (self) {
            self->m_finishTransition = nullptr;
            self->m_dims.remove(c.data());
        }
        if (dim)
            dim->deleteLater();
        if (c) {
            if (QWidget *v = c->viewIfLoaded()) {
                v->hide();
                // Opacity and mask go back to normal, so that the view can be presented again,
                // perhaps in another style.
                setOpacity(v, 1.0);
                v->clearMask();
                v->setParent(nullptr);
            }
            // Unlinked before updateLayerVisibility below, which has to count the chain without
            // this controller.
            if (c->m_presenting)
                c->m_presenting->m_presented = nullptr;
            c->m_presenting = nullptr;
            c->setParent(nullptr);
            c->m_beingDismissed = false;
            if (onScreen)
                c->endAppearanceTransition();
        }
        if (p && covers && onScreen)
            p->endAppearanceTransition();
        if (self) {
            self->updateLayerVisibility();
            self->setNeedsStatusBarAppearanceUpdate();
        }
        if (completion)
            completion();
        // Released after the completion, which can still use the controller. The completion may
        // also have deleted it, so it is checked again.
        if (c)
            c->releaseLaterIfOrphan();
    };
    if (!animated || Animation::effectiveDuration(kPresentDuration) <= 0) {
        finish();
        return;
    }
    Cancelable anim;
    if (style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::PageSheet) {
        const QRectF start = frameFor(controller);
        const double to = height();
        anim = Animation::animate(
            kPresentDuration,
            [c, start, to, dim](double t) {
                // The way down is the presentation reversed: with the top at 54 in a window 844
                // high, the view is shifted by 395 at t 0.5 and by 790 at the end, just out of
                // sight.
                if (c && c->viewIfLoaded())
                    setFrameOf(c->viewIfLoaded(), start.translated(0, (to - start.top()) * t));
                if (dim)
                    dim->setAlpha(1 - t);
            },
            [finish](bool) { finish(); }, Animation::Curve::EaseInOut);
    } else {
        anim = Animation::animate(
            kFadeDuration,
            [c](double t) {
                if (c && c->viewIfLoaded())
                    setOpacity(c->viewIfLoaded(), 1 - t);
            },
            [finish](bool) { finish(); });
    }
    // As in present, the motion is stopped before the closure runs, so no later step moves a view
    // that has already been taken out.
    m_finishTransition = [anim, finish] {
        anim.cancel();
        finish();
    };
}

} // namespace platform
