#pragma once

#include <platform/ui/View.h>

#include <QColor>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class RepeatingAnimation;
}

// How a waiting ring looks and turns.
class KVRoundAnimationViewConfigure {
public:
    static std::shared_ptr<KVRoundAnimationViewConfigure> defaultConfigure();

    QColor outBackgroundColor = Qt::lightGray; // the full ring
    QColor inBackgroundColor = QColor(255, 128, 0); // the turning arc (orange)
    double outLineWidth = 5;
    double inLineWidth = 5;   // never wider than the ring once applied
    double strokeStart = 0;   // the arc, as fractions of the circle from three o'clock, clockwise
    double strokeEnd = 0.2;
    double duration = 0.8;    // seconds per turn
    quint64 position = 0;     // the arc across the ring: 0 outer edges flush, 1 centred, 2 inner edges flush
};

// An indeterminate waiting ring: a full circle in one colour and an arc of another colour
// turning around it for ever. Each is a colour shown through a stroked-arc mask, painted as
// that stroke. Main thread.
class KVRoundAnimationView : public platform::View {
    Q_OBJECT
public:
    static constexpr char kRotationKey[] = "rotationAnnimation";

    // One of the two layers: a colour seen through a circular stroke.
    struct MaskedLayer {
        QColor color;
        double lineWidth = 0;
        double radius = 0;       // of the stroke's centre line
        double strokeStart = 0;
        double strokeEnd = 1;
    };

    explicit KVRoundAnimationView(QWidget *parent = nullptr);
    ~KVRoundAnimationView() override;

    // Made with the defaults on first access.
    KVRoundAnimationViewConfigure &configure();
    // Runs the block on the configuration, narrows the arc to the ring, and applies colours,
    // masks and the turn's duration to the layers when they exist.
    void updateWithConfigure(const std::function<void(KVRoundAnimationViewConfigure &)> &block);

    // Builds both layers and the turning from the configuration (anew on every call).
    void startAnimation();
    void stopAnimation();
    // Freeze and continue the turning in place.
    void pauseAnimation();
    void resumeAnimation();
    bool isPause() const { return m_isPause; }

    std::optional<MaskedLayer> backgroundLayer() const { return m_backgroundLayer; }
    std::optional<MaskedLayer> animationLayer() const { return m_animationLayer; }
    platform::RepeatingAnimation *rotationAnimation() const;
    // The arc's turn now, in radians.
    double rotationAngle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    MaskedLayer maskFor(double lineWidth, double inset, double start, double end, const QColor &color) const;
    void applyConfigure();

    std::shared_ptr<KVRoundAnimationViewConfigure> m_configure;
    std::optional<MaskedLayer> m_backgroundLayer;
    std::optional<MaskedLayer> m_animationLayer;
    bool m_isPause = false;
};
