#pragma once

#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

class KVGradientButton;
namespace platform {
class ImageView;
class Label;
} // namespace platform

// The empty-state kinds.
enum KVPlaceholderViewType : qint64 {
    KVPlaceholderViewTypeLoading = 0,
    KVPlaceholderViewTypeNoData = 1,
    KVPlaceholderViewTypeNoSearchData = 2,
    KVPlaceholderViewTypeNoMessage = 3,
    KVPlaceholderViewTypeNoNetwork = 4,
    KVPlaceholderViewTypeNoCallRecord = 5,
};

// An empty state: a picture, a title under it and either a loading animation (type 0) or an
// action button (shown by type and handler) under the title, all centred. Its size follows
// from its parts (sizeThatFits), as the container that shows it centres it at that size. The
// loading animation runs while a type-0 placeholder is inside a view and stops, dropping its
// frames, when it leaves. Main thread.
class KVPlaceholderView : public platform::View {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    static constexpr double kSpacing = 25;        // picture to title, title to button or animation
    static constexpr double kTitleInset = 5;      // the title's left and right edges
    static constexpr double kButtonWidth = 130;
    static constexpr double kButtonHeight = 40;
    static constexpr int kLoadingFrameCount = 11;
    static constexpr double kLoadingCycle = 0.8;  // seconds per turn of the frames

    explicit KVPlaceholderView(QWidget *parent = nullptr);
    ~KVPlaceholderView() override;

    // Handler, then type, then a non-empty title in place of the type's (as given, not looked up).
    static KVPlaceholderView *placeholderWithType(qint64 type, const QString &title, Handler expandHandle);
    static KVPlaceholderView *placeholderWithType(qint64 type, Handler expandHandle);
    static KVPlaceholderView *placeholderWithType(qint64 type, const QString &title);

    qint64 type() const { return m_type; }
    void setType(qint64 type);

    platform::ImageView *indicatorView() const { return m_indicatorView; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    KVGradientButton *expandBtn() const { return m_expandBtn; }
    platform::ImageView *animationView() const { return m_animationView; }

    Handler expandTapHandler() const { return m_expandTapHandler; }
    void setExpandTapHandler(Handler handler) { m_expandTapHandler = std::move(handler); }

    // Which part sits under the title: the animation (type 0) or the button (every other type).
    bool isAnimationTopActive() const { return m_animationTopActive; }
    bool isExpandTopActive() const { return !m_animationTopActive; }

    QSizeF sizeThatFits(const QSizeF &size) const override;
    QSize sizeHint() const override;

protected:
    void layoutSubviews() override;
    bool event(QEvent *event) override;

private:
    struct Metrics {
        QSizeF picture, title, animation;
        double width = 0, height = 0;
    };
    Metrics metrics() const;
    void setTitleText(const QString &text);
    void startLoadingAnimation();
    void stopLoadingAnimation();

    qint64 m_type = -1;
    bool m_hasType = false;
    platform::ImageView *m_indicatorView;
    platform::Label *m_titleLabel;
    KVGradientButton *m_expandBtn;
    platform::ImageView *m_animationView;
    Handler m_expandTapHandler;
    bool m_animationTopActive = false;
};

// The frames of the loading animation: "pic_placeholder_loading1" to "...11", those that exist.
QList<QImage> kvPlaceholderLoadingFrames();
