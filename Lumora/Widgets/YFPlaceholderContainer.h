#pragma once

#include <platform/ui/Geometry.h>
#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

namespace platform {
class TapGestureRecognizer;
}

// The white cover that an empty state is shown on: laid over a host view at the host's size
// (taken when it enters the host, not followed afterwards), with a content view inset by
// contentEdgeInsets and the placeholder view centred in it at the size it asks for. It owns the
// placeholder view it shows. A tap on it calls yf_containerTapHandle when one is set. Made and
// used by the yf_ operations below. Main thread.
class YFPlaceholderContainer : public platform::View {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit YFPlaceholderContainer(QWidget *parent = nullptr);
    ~YFPlaceholderContainer() override;

    platform::View *contentView();
    QWidget *placeHolderView() const { return m_placeHolderView; }
    // Takes the previous view out first; a null view is ignored.
    void setPlaceHolderView(QWidget *view);
    platform::TapGestureRecognizer *tapGesture();
    platform::EdgeInsets contentEdgeInsets() const { return m_contentEdgeInsets; }
    void setContentEdgeInsets(const platform::EdgeInsets &insets);
    Handler yf_containerTapHandle() const { return m_tapHandle; }
    // Stores the handler; the tap gesture is enabled exactly while there is one.
    void setYf_containerTapHandle(Handler handler);

    // Every subview of the content view leaves (and goes away); the placement is dropped.
    void prepareForReuse();
    // The content view on the container's edges moved in by the insets, the placeholder view
    // centred on the content view.
    void setupConstraints();
    void removeAllConstraints();
    bool hasConstraints() const { return m_constraintsActive; }

protected:
    void layoutSubviews() override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    platform::View *m_contentView = nullptr;
    QPointer<QWidget> m_placeHolderView;
    platform::TapGestureRecognizer *m_tapGesture = nullptr;
    platform::EdgeInsets m_contentEdgeInsets;
    Handler m_tapHandle;
    bool m_constraintsActive = false;
};

// Empty states over any view (UIView(KVPlaceholderView)). Showing may be asked from any thread
// and always happens on the main thread: at once there, else on the next turn of the main
// queue. A host keeps at most one container, by weak reference; showing again reuses it with
// the new content. On a scroll view the container lies at the content origin, and the host's
// scroll-enabled state at the first show is restored when the placeholder is removed.

// The empty state of the type (with the type's title, or the given one when not empty), whose
// button calls the handler; the container itself does not react to taps.
void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, std::function<void()> tapHandle);
void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, const platform::EdgeInsets &edgeInset,
                                    std::function<void()> tapHandle);
void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, const QString &title, std::function<void()> tapHandle);
void yf_showPlaceholderViewWithType(QWidget *host, qint64 type, const QString &title,
                                    const platform::EdgeInsets &edgeInset, std::function<void()> tapHandle);
// Any view as the placeholder (the container takes it); the handler runs on a tap anywhere on
// the container. A null view does nothing.
void yf_showCustomPlaceholderView(QWidget *host, QWidget *view, std::function<void()> tapHandle);
void yf_showCustomPlaceholderView(QWidget *host, QWidget *view, const platform::EdgeInsets &edgeInset,
                                  std::function<void()> tapHandle);
// Takes the container away (nothing when none is shown). On the main thread it happens at once;
// from another thread it is queued to the main queue.
void yf_removePlaceholderView(QWidget *host);

// The container shown over the host, if any.
YFPlaceholderContainer *yf_placeholderContainer(const QWidget *host);
// The scroll-enabled state recorded on a scroll view host at the show; none when not recorded.
std::optional<bool> yf_originalScrollEnabled(const QWidget *host);
