/*
 * Holds a spinner's state: the style sets its size, and starting or stopping drives a ticker that
 * moves the step read when painting. It begins hidden and stopped.
 */
#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "View.h"

namespace platform PLATFORM_EXPORT {

// The spinning indicator: twelve spokes that turn on the platform clock while animating.
class ActivityIndicatorView : public View {
    Q_OBJECT
public:
    enum class Style { Medium, Large };

    explicit ActivityIndicatorView(Style style = Style::Medium, QWidget *parent = nullptr);
    ~ActivityIndicatorView() override;

    Style style() const { return m_style; }
    void setStyle(Style style);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    int currentStep() const { return m_step; }

    QSizeF sizeThatFits(const QSizeF &size) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style m_style;
    QColor m_color;
    // When false, a stopped indicator stays visible at its last step.
    bool m_hidesWhenStopped = true;
    bool m_animating = false;
    // The brightest spoke, from 0 to 11; kept when the animation stops.
    int m_step = 0;
    // Cancelled on stop and in the destructor, so ticks end with the view.
    Cancelable m_ticker;
};

} // namespace platform
