/*
 * Runs pull-to-refresh at the top of a scroll view and load-more at its end as a small state
 * machine. Signals of the scroll view lead to offsetChanged and dragWillEnd, where header and
 * footer decide on a state. setState then switches the spinner and the texts, lets stateChanged
 * adjust the scroll view's insets and offset, and last queues the action on the main queue. What a
 * control adds to the insets is remembered apart from the caller's own share, so it can be taken
 * back exactly. Refreshing lasts until the caller ends it.
 */
#include "RefreshControl.h"

#include "../DispatchQueue.h"
#include "ActivityIndicatorView.h"
#include "GestureRecognizer.h"
#include "Label.h"
#include "ScrollView.h"
#include "Style.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <mutex>

namespace platform {

namespace {
std::mutex g_textMutex;
std::function<QString(const QString &)> g_textProvider;

QString localized(const QString &key)
{
    // The provider is copied under the lock and called outside it, so a provider that itself calls
    // setTextProvider does not deadlock on the non-recursive mutex.
    std::function<QString(const QString &)> provider;
    {
        std::lock_guard lock(g_textMutex);
        provider = g_textProvider;
    }
    const QString text = provider ? provider(key) : QString();
    // A key the provider has no text for shows as itself, just as with no provider.
    return text.isEmpty() ? key : text;
}

// Keeps the control placed when the scroll view changes its width.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QObject *parent, std::function<void()> resized) : QObject(parent), m_resized(std::move(resized)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_resized();
        // Returning false lets the scroll view still handle its own resize.
        return false;
    }

private:
    std::function<void()> m_resized;
};

// Slack, in the units of the content offset, for comparisons with fractional offsets that may stop
// just short of an edge.
constexpr double kTolerance = 0.5;
} // namespace

// Controls that already show a text look it up again only at their next state change, title change
// or attachment.
void RefreshControl::setTextProvider(std::function<QString(const QString &)> provider)
{
    std::lock_guard lock(g_textMutex);
    g_textProvider = std::move(provider);
}

RefreshControl::RefreshControl(double height, QWidget *parent)
    : View(parent), m_height(height), m_label(new Label(this)), m_spinner(new ActivityIndicatorView)
{
    m_spinner->setParent(this);
    m_spinner->setColor(SystemColor::secondaryLabel());
    m_spinner->setHidesWhenStopped(true);
    m_spinner->hide();
    m_label->setFont(boldSystemFont(14));
    m_label->setTextColor(QColor(0x66, 0x66, 0x66));
    m_label->setTextAlignment(TextAlignment::Center);
    resize(375, int(height));
}

RefreshControl::~RefreshControl()
{
    // The signals are cut before the inset is given back, because changing the inset may move the
    // content and call into a control that is half destroyed.
    for (const auto &c : m_connections)
        disconnect(c);
    if (m_scrollView)
        setAddedInset(0, 0);
}

void RefreshControl::attachTo(ScrollView *scrollView)
{
    m_scrollView = scrollView;
    // Changing the parent hides a widget, so the earlier choice is read first and put back after.
    // The qualified call skips the footer's override, which would also change its hidden flag and
    // inset.
    const bool visible = !isHidden();
    setParent(scrollView->contentView());
    QWidget::setVisible(visible);
    m_connections << connect(scrollView, &ScrollView::contentOffsetDidChange, this, [this] { offsetChanged(); })
                  << connect(scrollView, &ScrollView::contentSizeDidChange, this, [this] { sizeChanged(); })
                  << connect(scrollView, &ScrollView::willEndDragging, this, [this] { dragWillEnd(); });
    // The watcher is a child of this control and goes with it; Qt then drops it from the scroll
    // view's event filters.
    scrollView->installEventFilter(new ResizeWatcher(this, [this] { placeInContent(); }));
    placeInContent();
    refreshTexts();
}

void RefreshControl::setAddedInset(double top, double bottom)
{
    if (!m_scrollView || (top == m_addedTop && bottom == m_addedBottom))
        return;
    EdgeInsets inset = m_scrollView->contentInset();
    // Only the difference is applied, so insets set by others survive. With a caller's top of 10,
    // adding 54 gives 64, and going back to 0 subtracts 54 and leaves 10.
    inset.top += top - m_addedTop;
    inset.bottom += bottom - m_addedBottom;
    // Stored before the inset is set, so a call that comes back here through the scroll view's
    // signals sees the new amounts and does not add them twice.
    m_addedTop = top;
    m_addedBottom = bottom;
    m_scrollView->setContentInset(inset);
}

void RefreshControl::setState(State state)
{
    // Beginning a refresh that is already running ends here, so its action is not queued a second
    // time.
    if (state == m_state)
        return;
    const State old = m_state;
    // The new state is in place before stateChanged runs, since that may scroll the content and so
    // re-enter offsetChanged, which checks the state.
    m_state = state;
    if (state == State::Refreshing)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
    refreshTexts();
    stateChanged(old);
    if (state == State::Refreshing)
        runAction();
}

void RefreshControl::beginRefreshing() { setState(State::Refreshing); }

void RefreshControl::endRefreshing()
{
    // NoMoreData is left alone: an endRefreshing that follows endRefreshingWithNoMoreData does not
    // bring the footer back to Idle.
    if (m_state == State::Refreshing || m_state == State::Pulling)
        setState(State::Idle);
}

void RefreshControl::runAction()
{
    QPointer<RefreshControl> self(this);
    mainQueue().async([self] {
        // By the time the queue gets here the control may be gone or the refresh already ended; in
        // both cases the action is skipped.
        if (!self || !self->isRefreshing() || !self->m_action)
            return;
        // A copy: the action may replace this control (and so delete it) while it runs.
        const Action action = self->m_action;
        action();
    });
}

void RefreshControl::setTitle(const QString &title, State state)
{
    m_titles.insert(int(state), title);
    refreshTexts();
}

QString RefreshControl::title() const { return m_label->text(); }

void RefreshControl::refreshTexts()
{
    // A missing title and an empty one read the same here, so setting an empty title restores the
    // default text.
    const QString custom = m_titles.value(int(m_state));
    m_label->setText(custom.isEmpty() ? localized(defaultTitleKey(m_state)) : custom);
    layoutSubviews();
    update();
}

bool RefreshControl::showsArrow() const
{
    return m_state == State::Idle || m_state == State::Pulling;
}

void RefreshControl::layoutSubviews()
{
    const QSizeF text = m_label->sizeThatFits(QSizeF(width(), height()));
    // The label is only as wide as its text plus 2, and centred, so the spinner can sit 12 to its
    // left. In a width of 375, a text of 98 gives a label of 100 starting at 137.5, and a spinner
    // 20 wide starts at 105.5.
    const double textWidth = qMin(double(width()), text.width() + 2);
    m_label->setFrame(QRectF((width() - textWidth) / 2.0, 0, textWidth, height()));
    const QSizeF spin = m_spinner->sizeThatFits({});
    m_spinner->setFrame(QRectF(m_label->frame().left() - 12 - spin.width(), (height() - spin.height()) / 2.0,
                               spin.width(), spin.height()));
}

void RefreshControl::paintEvent(QPaintEvent *event)
{
    View::paintEvent(event);
    const double rotation = arrowRotation();
    if (rotation < 0 || !showsArrow())
        return;
    // A plain arrow where the spinner turns while refreshing.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The origin moves to the middle of the spinner's place, so the arrow turns about its own
    // centre; at 180 degrees it points up.
    p.translate(m_spinner->frame().center());
    p.rotate(rotation);
    QPen pen(QColor(0x99, 0x99, 0x99), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(0, -9), QPointF(0, 9));
    QPainterPath head;
    head.moveTo(-6, 3);
    head.lineTo(0, 9);
    head.lineTo(6, 3);
    p.drawPath(head);
}

// ---- Header ---------------------------------------------------------------------------------

RefreshHeader::RefreshHeader(Action action, QWidget *parent) : RefreshControl(kHeight, parent)
{
    setRefreshingAction(std::move(action));
}

QString RefreshHeader::defaultTitleKey(State state) const
{
    switch (state) {
    case State::Pulling: return QStringLiteral("释放立即刷新");
    case State::Refreshing: return QStringLiteral("正在刷新数据中...");
    default: return QStringLiteral("下拉可以刷新");
    }
}

double RefreshHeader::arrowRotation() const { return state() == State::Pulling ? 180 : 0; }

void RefreshHeader::placeInContent()
{
    if (m_scrollView)
        m_scrollView->setContentGeometry(this, QRectF(0, -kHeight, m_scrollView->width(), kHeight));
}

void RefreshHeader::offsetChanged()
{
    if (!m_scrollView || isRefreshing())
        return;
    const double userTop = m_scrollView->contentInset().top;
    // How far the content is pulled below its resting place. With a top inset of 10 and an offset
    // of -70 it is 60, past the 54 needed for Pulling. The header adds no inset outside
    // Refreshing, so the inset read here is the caller's own.
    const double pulled = -(m_scrollView->contentOffset().y() + userTop);
    if (m_scrollView->isDragging())
        setState(pulled > kHeight ? State::Pulling : State::Idle);
    else if (state() == State::Pulling)
        setState(State::Idle);
}

void RefreshHeader::dragWillEnd()
{
    if (state() == State::Pulling)
        beginRefreshing();
}

void RefreshHeader::stateChanged(State old)
{
    if (!m_scrollView)
        return;
    if (state() == State::Refreshing) {
        // The room is added first because the target below is read from the enlarged inset: a
        // caller's top of 0 becomes 54, and the content scrolls to -54.
        setAddedInset(kHeight, 0);
        // Started by code: bring the header into view. After a drag the content comes to
        // rest there by itself.
        if (!m_scrollView->isDragging()) {
            const QPointF target(m_scrollView->contentOffset().x(), -m_scrollView->contentInset().top);
            m_scrollView->setContentOffset(target, true);
        }
        return;
    }
    if (old == State::Refreshing) {
        // The room goes before the minimum offset is read, so the content scrolls back to the edge
        // without the header.
        setAddedInset(0, 0);
        const QPointF min = m_scrollView->minimumContentOffset();
        if (m_scrollView->contentOffset().y() < min.y() && !m_scrollView->isDragging())
            m_scrollView->setContentOffset(QPointF(m_scrollView->contentOffset().x(), min.y()), true);
    }
}

// ---- Footer ---------------------------------------------------------------------------------

RefreshFooter::RefreshFooter(Action action, QWidget *parent) : RefreshControl(kHeight, parent)
{
    setRefreshingAction(std::move(action));
    // A tap loads more only from Idle, so it does nothing during a refresh or once there is no
    // more data.
    auto *tap = new TapGestureRecognizer([this](GestureRecognizer *) {
        if (m_automatic && state() == State::Idle && !m_hidden)
            beginRefreshing();
    });
    addGestureRecognizer(this, tap);
}

void RefreshFooter::attachTo(ScrollView *scrollView)
{
    // The hidden flag is carried across the base attachment, then visibility and inset are set
    // from it, as the new scroll view has none of the footer's room yet.
    const bool hidden = m_hidden;
    RefreshControl::attachTo(scrollView);
    m_hidden = hidden;
    QWidget::setVisible(!m_hidden);
    updateInset();
}

QString RefreshFooter::defaultTitleKey(State state) const
{
    switch (state) {
    case State::Pulling: return QStringLiteral("释放立即加载更多");
    case State::Refreshing: return QStringLiteral("正在加载更多的数据...");
    case State::NoMoreData: return QStringLiteral("已经全部加载完毕");
    default: return m_automatic ? QStringLiteral("点击或上拉加载更多") : QStringLiteral("上拉可以加载更多");
    }
}

double RefreshFooter::arrowRotation() const
{
    // An automatic footer draws no arrow. A back footer points up while more pulling is needed and
    // down once letting go will load.
    if (m_automatic)
        return -1;
    return state() == State::Pulling ? 0 : 180;
}

void RefreshFooter::setAutomaticallyRefresh(bool automatic)
{
    m_automatic = automatic;
    updateInset();
    // The default Idle text depends on the kind of footer. Passing an empty title drops a custom
    // Idle title and looks the text up again.
    setTitle({}, State::Idle);
}

void RefreshFooter::endRefreshingWithNoMoreData() { setState(State::NoMoreData); }

void RefreshFooter::resetNoMoreData()
{
    if (state() == State::NoMoreData)
        setState(State::Idle);
}

void RefreshFooter::setVisible(bool visible)
{
    // The choice is kept in a flag of its own, because a widget's visibility also depends on its
    // parents.
    m_hidden = !visible;
    QWidget::setVisible(visible);
    updateInset();
}

void RefreshFooter::updateInset()
{
    // An automatic footer keeps its room in every state, so it can be scrolled into view; a back
    // footer takes room only while refreshing.
    const bool takesRoom = !m_hidden && (m_automatic || isRefreshing());
    setAddedInset(0, takesRoom ? kHeight : 0);
}

void RefreshFooter::placeInContent()
{
    if (m_scrollView)
        m_scrollView->setContentGeometry(this, QRectF(0, m_scrollView->contentSize().height(), m_scrollView->width(), kHeight));
}

bool RefreshFooter::contentFillsView() const
{
    // The bottom inset is left out, so the footer's own room does not make a short list count as
    // filling the view. Callers check the scroll view first.
    return m_scrollView->contentSize().height() + m_scrollView->contentInset().top > m_scrollView->height();
}

void RefreshFooter::offsetChanged()
{
    if (!m_scrollView || m_hidden || m_scrollView->height() <= 0)
        return;
    const double bottomEdge = m_scrollView->contentOffset().y() + m_scrollView->height();
    const double contentHeight = m_scrollView->contentSize().height();
    if (m_automatic) {
        // No drag is required, so gliding or scrolling by code also loads more. With content 1000
        // high in a view of 600, it begins at offset 443.5, where the bottom edge reaches 1043.5.
        if (state() == State::Idle && contentFillsView() && bottomEdge >= contentHeight + kHeight - kTolerance)
            beginRefreshing();
        return;
    }
    if (isRefreshing() || state() == State::NoMoreData)
        return;
    // In a short list the bottom edge is past the content even at rest: content of 300 in a view
    // of 600 would count as pulled by 300. The distance from the resting place at the top is used
    // there instead.
    const double pulled = contentFillsView() ? bottomEdge - contentHeight
                                             : m_scrollView->contentOffset().y() + m_scrollView->contentInset().top;
    if (m_scrollView->isDragging())
        setState(pulled > kHeight ? State::Pulling : State::Idle);
    else if (state() == State::Pulling)
        setState(State::Idle);
}

void RefreshFooter::dragWillEnd()
{
    if (!m_scrollView || m_hidden)
        return;
    if (m_automatic) {
        // A list shorter than the view: pulling it up asks for more.
        const double offsetY = m_scrollView->contentOffset().y();
        const double userTop = m_scrollView->contentInset().top;
        if (state() == State::Idle && !contentFillsView() && offsetY + userTop > kTolerance)
            beginRefreshing();
        return;
    }
    if (state() == State::Pulling)
        beginRefreshing();
}

void RefreshFooter::stateChanged(State old)
{
    // The inset is updated before the maximum offset is read below, so a back footer's room no
    // longer counts in it.
    updateInset();
    if (!m_scrollView || m_automatic || old != State::Refreshing)
        return;
    // A back footer springs back once refreshing ends.
    const QPointF max = m_scrollView->maximumContentOffset();
    if (m_scrollView->contentOffset().y() > max.y() && !m_scrollView->isDragging())
        m_scrollView->setContentOffset(QPointF(m_scrollView->contentOffset().x(), max.y()), true);
}

} // namespace platform
