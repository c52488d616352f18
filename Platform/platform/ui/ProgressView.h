#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "View.h"

namespace platform PLATFORM_EXPORT {

// A thin progress bar: the track across the view, the filled part from the left edge in
// proportion to the progress (0 to 1). Animated changes glide on the platform clock.
class ProgressView : public View {
    Q_OBJECT
public:
    explicit ProgressView(QWidget *parent = nullptr);
    ~ProgressView() override;

    // The value set last (an animation may still be on its way to it).
    double progress() const { return m_progress; }
    void setProgress(double progress, bool animated = false);
    // What is drawn now.
    double displayedProgress() const { return m_displayed; }

    QColor progressTintColor() const { return m_progressTint; }
    void setProgressTintColor(const QColor &color);
    QColor trackTintColor() const { return m_trackTint; }
    void setTrackTintColor(const QColor &color);

    static constexpr double kAnimationDuration = 0.25;

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    double m_displayed = 0;
    QColor m_progressTint{0, 122, 255};
    QColor m_trackTint{182, 182, 182};
    Cancelable m_animation;
};

} // namespace platform
