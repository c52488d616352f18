#pragma once

#include "../Cancelable.h"
#include "View.h"

namespace platform {

// A thin bar that shows how far a task has come: the track across the view and, from its
// left, the part done in the progress colour. The progress is kept between 0 and 1; an animated
// change slides the bar to it on the platform clock (at once with animations off).
// Main thread.
class ProgressView : public View {
    Q_OBJECT
public:
    static constexpr double kBarHeight = 2;    // the platform's default bar
    static constexpr double kAnimationDuration = 0.25;

    explicit ProgressView(QWidget *parent = nullptr);
    ~ProgressView() override;

    // The value set last (the bar may still be sliding to it).
    float progress() const { return m_progress; }
    void setProgress(float progress, bool animated = false);
    // Where the bar stands now.
    double displayedProgress() const { return m_shown; }

    QColor progressTintColor() const { return m_tint; }
    void setProgressTintColor(const QColor &color);
    QColor trackTintColor() const { return m_track; }
    void setTrackTintColor(const QColor &color);

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_progress = 0;
    double m_shown = 0;
    QColor m_tint;
    QColor m_track;
    Cancelable m_animation;
};

} // namespace platform
