/*
 * Covers a host widget with a container that centres a placeholder view, and takes the cover away
 * again. The host remembers its container, and for a scroll view its scroll setting, in dynamic
 * properties, so the free functions need no other record. Showing again reuses the attached
 * container: it is emptied, given the new view and laid out. Calls from other threads are queued
 * to the main thread, holding the host weakly.
 */
#include "YFPlaceholderContainer.h"

#include "KVPlaceholderView.h"

#include <platform/DispatchQueue.h>
#include <platform/ui/GestureRecognizer.h>
#include <platform/ui/ScrollView.h>

#include <QEvent>
#include <QMouseEvent>
#include <QVariant>

using namespace platform;

namespace {
const char kContainerKey[] = "yf_placeholderContainer";
const char kScrollEnabledKey[] = "yf_originalScrollEnabled";

// The property holds a QPointer, so a container destroyed elsewhere reads back as null instead of
// dangling. An invalid QVariant removes the dynamic property altogether.
void setContainer(QWidget *host, YFPlaceholderContainer *container)
{
    host->setProperty(kContainerKey, container ? QVariant::fromValue(QPointer<QObject>(container)) : QVariant());
}

// A scroll view's cover belongs inside its content view; other hosts carry it directly.
QWidget *parentFor(QWidget *host)
{
    if (auto *scroll = qobject_cast<ScrollView *>(host))
        return scroll->contentView();
    return host;
}
} // namespace

YFPlaceholderContainer::YFPlaceholderContainer(QWidget *parent) : View(parent)
{
    setBackgroundColor(Qt::white);
    // Made here because layoutSubviews uses m_contentView without going through the getter.
    contentView();
}

YFPlaceholderContainer::~YFPlaceholderContainer() = default;

View *YFPlaceholderContainer::contentView()
{
    if (!m_contentView) {
        m_contentView = new View(this);
        m_contentView->setBackgroundColor(Qt::transparent);
        // Stays invisible until the container gets a parent; event() then sets the alpha to 1.
        m_contentView->setAlpha(0);
        m_contentView->show();
    }
    return m_contentView;
}

// Takes ownership of the view by parenting it to the content view. A different previous view is
// detached at once and deleted later; null is ignored and leaves the current view in place.
void YFPlaceholderContainer::setPlaceHolderView(QWidget *view)
{
    if (!view)
        return;
    if (m_placeHolderView && m_placeHolderView != view) {
        QWidget *old = m_placeHolderView;
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_placeHolderView = view;
    view->setParent(contentView());
    // Qt hides a widget when its parent changes, so it has to be shown again.
    view->show();
    setNeedsLayout();
}

TapGestureRecognizer *YFPlaceholderContainer::tapGesture()
{
    if (!m_tapGesture) {
        QPointer<YFPlaceholderContainer> self(this);
        // The handler is looked up at the moment of the tap, so it can be replaced without making
        // a new recognizer.
        m_tapGesture = new TapGestureRecognizer([self](GestureRecognizer *) {
            if (self && self->m_tapHandle)
                self->m_tapHandle();
        });
        addGestureRecognizer(this, m_tapGesture);
    }
    return m_tapGesture;
}

void YFPlaceholderContainer::setContentEdgeInsets(const EdgeInsets &insets)
{
    m_contentEdgeInsets = insets;
    setNeedsLayout();
}

void YFPlaceholderContainer::setYf_containerTapHandle(Handler handler)
{
    m_tapHandle = std::move(handler);
    // An empty handler switches the recognizer off.
    tapGesture()->setEnabled(bool(m_tapHandle));
}

void YFPlaceholderContainer::prepareForReuse()
{
    // Direct children suffice, since deeper ones go with their parents. Deletion is deferred, so a
    // child whose own tap led here still exists while its handler returns.
    for (QWidget *child : contentView()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        child->setParent(nullptr);
        child->deleteLater();
    }
    m_placeHolderView = nullptr;
    // Switches layout off until setupConstraints is called again.
    removeAllConstraints();
}

void YFPlaceholderContainer::setupConstraints()
{
    m_constraintsActive = true;
    setNeedsLayout();
}

void YFPlaceholderContainer::removeAllConstraints() { m_constraintsActive = false; }

// Runs only between setupConstraints and removeAllConstraints. The content view takes the bounds
// less the insets, and the placeholder is centred in it at its own size: 100 × 80 in a content
// area of 300 × 400 lands at (100, 160).
void YFPlaceholderContainer::layoutSubviews()
{
    if (!m_constraintsActive)
        return;
    const QRectF content = m_contentEdgeInsets.inset(QRectF(rect()));
    setFrameOf(m_contentView, content);
    if (QWidget *view = m_placeHolderView) {
        QSizeF size;
        if (auto *v = qobject_cast<View *>(view))
            size = v->sizeThatFits(content.size());
        else
            size = QSizeF(view->sizeHint().expandedTo(QSize(0, 0)));
        // These are coordinates within the content view, so the insets' offset is not added again.
        setFrameOf(view, QRectF((content.width() - size.width()) / 2, (content.height() - size.height()) / 2,
                                size.width(), size.height()));
    }
}

// Reacts only to gaining a parent; detaching also sends ParentChange, but with no parent there is
// nothing to fill.
bool YFPlaceholderContainer::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        // Entering the host: its size at this moment, at the origin, content shown.
        QWidget *host = parentWidget();
        // Inside a scroll view the parent is the content view, whose size may differ from the
        // visible area, so the scroll view's size is taken instead.
        if (auto *scroll = qobject_cast<ScrollView *>(host->parentWidget()); scroll && scroll->contentView() == host)
            host = scroll;
        setFrame(QRectF(QPointF(0, 0), QSizeF(host->size())));
        contentView()->setAlpha(1);
    }
    return View::event(event);
}

// The cover keeps touches from the host's content beneath it.
void YFPlaceholderContainer::mousePressEvent(QMouseEvent *event) { event->accept(); }
void YFPlaceholderContainer::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }

YFPlaceholderContainer *yf_placeholderContainer(const QWidget *host)
{
    if (!host)
        return nullptr;
    const QPointer<QObject> p = host->property(kContainerKey).value<QPointer<QObject>>();
    return qobject_cast<YFPlaceholderContainer *>(p.data());
}

// No value means no setting was ever recorded for this host, which differs from a recorded false.
// The record outlives the placeholder and is overwritten by the next show.
std::optional<bool> yf_originalScrollEnabled(const QWidget *host)
{
    const QVariant v = host ? host->property(kScrollEnabledKey) : QVariant();
    if (!v.isValid())
        return std::nullopt;
    return v.toBool();
}

namespace {

// Needs the main thread and non-null arguments; the public functions see to both. The order
// matters: the host is laid out, the container attached, its old content cleared, and only then
// the new view placed.
void showOnMain(QWidget *host, QWidget *view, const EdgeInsets &edgeInset, std::function<void()> tapHandle)
{
    host->ensurePolished();
    // Brings the host's size up to date before the container copies it.
    if (auto *v = qobject_cast<View *>(host))
        v->layoutIfNeeded();
    YFPlaceholderContainer *container = yf_placeholderContainer(host);
    if (auto *scroll = qobject_cast<ScrollView *>(host)) {
        // While a cover is attached, the remembered setting is put back before being saved again.
        // If scrolling was on at the first show and switched off since, a second show turns it on
        // and records true, not the temporary false.
        if (container && container->parentWidget())
            scroll->setScrollEnabled(yf_originalScrollEnabled(host).value_or(scroll->isScrollEnabled()));
        host->setProperty(kScrollEnabledKey, scroll->isScrollEnabled());
    }
    if (!container)
        container = new YFPlaceholderContainer;
    if (!container->parentWidget()) {
        QWidget *parent = parentFor(host);
        // Sends the ParentChange that event() uses to size the container and reveal its content.
        container->setParent(parent);
        if (auto *scroll = qobject_cast<ScrollView *>(host))
            scroll->setContentGeometry(container, QRectF(QPointF(0, 0), QSizeF(host->size())));
        container->show();
        setContainer(host, container);
    }
    container->raise();
    // The same view shown again stays: only the other content leaves.
    if (view->parentWidget() == container->contentView())
        view->setParent(nullptr);
    // Must come before the calls below, as it deletes the remaining children and turns layout off.
    // A view being shown again was detached just above so that it escapes this deletion.
    container->prepareForReuse();
    container->setContentEdgeInsets(edgeInset);
    container->setPlaceHolderView(view);
    container->setupConstraints();
    container->setYf_containerTapHandle(std::move(tapHandle));
    // Places everything now rather than at the next layout pass, so the placeholder has its final
    // size before its own layout runs.
    container->layoutIfNeeded();
    if (auto *placeholder = qobject_cast<View *>(container->placeHolderView()))
        placeholder->layoutIfNeeded();
}

} // namespace

// Takes over the view. On the main thread the cover is up when this returns; from another thread
// it appears later, provided host and view both still exist.
void yf_showCustomPlaceholderView(QWidget *host, QWidget *view, const EdgeInsets &edgeInset,
                                  std::function<void()> tapHandle)
{
    if (!host || !view)
        return;
    if (isMainThread()) {
        showOnMain(host, view, edgeInset, std::move(tapHandle));
        return;
    }
    QPointer<QWidget> weakHost(host), weakView(view);
    // Mutable, so that the stored handler can be moved out when the block runs.
    mainQueue().async([weakHost, weakView, edgeInset, tapHandle = std::move(tapHandle)]() mutable {
        if (!weakView)
            return;
        if (!weakHost) {
            // The host went away meanwhile; the view given to it goes too.
            weakView->deleteLater();
            return;
        }
        showOnMain(weakHost, weakView, edgeInset, std::move(tapHandle));
    });
}

void yf_showCustomPlaceholderView(QWidget *host, QWidget *view, std::function<void()> tapHandle)
{
    yf_showCustomPlaceholderView(host, view, EdgeInsets{}, std::move(tapHandle));
}

void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, const QString &title, const EdgeInsets &edgeInset,
                                    std::function<void()> tapHandle)
{
    if (!host)
        return;
    if (!isMainThread()) {
        // Views are made on the main thread only: the whole show moves there.
        QPointer<QWidget> weakHost(host);
        // No view has been made yet, so a host that vanished meanwhile leaves nothing to clean up.
        mainQueue().async([weakHost, type, title, edgeInset, tapHandle = std::move(tapHandle)]() mutable {
            if (weakHost)
                yf_showPlaceholderViewWithType(weakHost, type, title, edgeInset, std::move(tapHandle));
        });
        return;
    }
    // The placeholder itself receives the tap handler; the container gets an empty one, which
    // keeps its own recognizer off.
    KVPlaceholderView *view = KVPlaceholderView::placeholderWithType(type, title, std::move(tapHandle));
    yf_showCustomPlaceholderView(host, view, edgeInset, {});
}

void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, std::function<void()> tapHandle)
{
    yf_showPlaceholderViewWithType(host, type, QString(), EdgeInsets{}, std::move(tapHandle));
}

void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, const EdgeInsets &edgeInset,
                                    std::function<void()> tapHandle)
{
    yf_showPlaceholderViewWithType(host, type, QString(), edgeInset, std::move(tapHandle));
}

void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, const QString &title, std::function<void()> tapHandle)
{
    yf_showPlaceholderViewWithType(host, type, title, EdgeInsets{}, std::move(tapHandle));
}

// Does nothing without a container, so repeated calls are harmless. The placeholder view is a
// descendant of the container and is deleted with it.
void yf_removePlaceholderView(QWidget *host)
{
    if (!host)
        return;
    if (!isMainThread()) {
        QPointer<QWidget> weakHost(host);
        mainQueue().async([weakHost] {
            if (weakHost)
                yf_removePlaceholderView(weakHost);
        });
        return;
    }
    YFPlaceholderContainer *container = yf_placeholderContainer(host);
    if (!container)
        return;
    if (auto *scroll = qobject_cast<ScrollView *>(host))
        scroll->forgetContentGeometry(container);
    container->hide();
    // Detaching takes the cover off at once, while the deletion waits for the event loop.
    container->setParent(nullptr);
    container->deleteLater();
    // Cleared now because the container still exists until its deferred deletion; a show before
    // then would otherwise pick it up again.
    setContainer(host, nullptr);
    // Returns scrolling to the recorded setting, or leaves it as it is when none was recorded.
    if (auto *scroll = qobject_cast<ScrollView *>(host))
        scroll->setScrollEnabled(yf_originalScrollEnabled(host).value_or(scroll->isScrollEnabled()));
}
