#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "View.h"

#include <QPointer>

#include <functional>

namespace platform PLATFORM_EXPORT {

class ActivityIndicatorView;
class Label;

// The rounded panel of an overlay.
class HUDBackgroundView : public View {
    Q_OBJECT
public:
    enum class Style { SolidColor, Blur };
    explicit HUDBackgroundView(QWidget *parent = nullptr);
    Style style() const { return m_style; }
    void setStyle(Style style);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style = Style::Blur;
    QColor m_color;
};

// An overlay laid over a view: a panel in the middle with a spinner, a view of the caller's or
// nothing, then a main label and a details label. It covers the view and, unless told
// otherwise, takes the touches meant for what lies under it. Showing and hiding fade on the
// platform clock; an overlay made with showHUDAddedTo leaves its view once hidden.
class ProgressHUD : public View {
    Q_OBJECT
public:
    enum class Mode { Indeterminate, CustomView, Text };
    using Completion = std::function<void()>;

    // A hidden overlay covering the view.
    explicit ProgressHUD(QWidget *view);
    ~ProgressHUD() override;

    // A new overlay on the view, shown at once; it removes itself when hidden.
    static ProgressHUD *showHUDAddedTo(QWidget *view, bool animated);
    // The view's overlay that is neither hidden nor on its way out, or none.
    static ProgressHUD *HUDForView(QWidget *view);
    // Hides the view's overlay; answers whether there was one.
    static bool hideHUDForView(QWidget *view, bool animated);

    void showAnimated(bool animated);
    void hideAnimated(bool animated);
    // Hides after the delay in seconds, replacing a hide scheduled earlier.
    void hideAnimated(bool animated, double afterDelay);
    void cancelScheduledHide();
    bool isHideScheduled() const { return m_hideScheduled; }
    // Leaves the view at once: no fading, no completion.
    void removeFromSuperview();

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    HUDBackgroundView *bezelView() const { return m_bezel; }
    QColor contentColor() const { return m_contentColor; }
    void setContentColor(const QColor &color);
    Label *label() const { return m_label; }
    Label *detailsLabel() const { return m_detailsLabel; }
    ActivityIndicatorView *indicator() const { return m_indicator; }
    QWidget *customView() const { return m_customView; }
    void setCustomView(QWidget *view); // owned by the overlay from then on
    double margin() const { return m_margin; }
    void setMargin(double margin);
    bool isSquare() const { return m_square; }
    void setSquare(bool square);
    QSizeF minSize() const { return m_minSize; }
    void setMinSize(const QSizeF &size);
    Completion completionBlock() const { return m_completion; }
    void setCompletionBlock(Completion completion) { m_completion = std::move(completion); }
    bool removeFromSuperViewOnHide() const { return m_removeOnHide; }
    void setRemoveFromSuperViewOnHide(bool remove) { m_removeOnHide = remove; }
    bool hasFinished() const { return m_finished; }

    QRectF bezelFrame() const;

    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kPadding = 4;

protected:
    void layoutSubviews() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void done();
    QSizeF customViewSize() const;
    void updateContent();

    QPointer<QWidget> m_host;
    HUDBackgroundView *m_bezel;
    ActivityIndicatorView *m_indicator;
    Label *m_label;
    Label *m_detailsLabel;
    QPointer<QWidget> m_customView;
    Mode m_mode = Mode::Indeterminate;
    QColor m_contentColor;
    double m_margin = 20;
    bool m_square = false;
    QSizeF m_minSize{0, 0};
    Completion m_completion;
    bool m_removeOnHide = false;
    bool m_finished = true;
    bool m_hideScheduled = false;
    Cancelable m_hideTimer;
    Cancelable m_animation;
};

} // namespace platform
