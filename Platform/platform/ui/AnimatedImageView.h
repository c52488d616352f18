#pragma once

#include <platform/PlatformExport.h>

#include "../Cancelable.h"
#include "AnimatedImage.h"
#include "ImageView.h"

#include <memory>

namespace platform PLATFORM_EXPORT {

// A picture view that plays an animated picture: each frame stays for its own delay on the
// platform clock, for the picture's loop count, while the view is visible. The animated
// picture, when set, is drawn in place of the image (which is kept as the still to show
// without it). Main thread.
class AnimatedImageView : public ImageView {
    Q_OBJECT
public:
    explicit AnimatedImageView(QWidget *parent = nullptr);
    ~AnimatedImageView() override;

    std::shared_ptr<const AnimatedImage> animatedImage() const { return m_animated; }
    // Shows the first frame and plays the rest when there are several; none clears it.
    void setAnimatedImage(std::shared_ptr<const AnimatedImage> image);

    int currentFrameIndex() const { return m_frameIndex; }
    QImage currentFrame() const;
    // Loops played to their end so far.
    int loopsCompleted() const { return m_loops; }

    void startAnimating() override;
    void stopAnimating() override;
    bool isAnimating() const override;

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    QImage displayedImage() const override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleNextFrame();
    void advanceFrame();

    std::shared_ptr<const AnimatedImage> m_animated;
    int m_frameIndex = 0;
    int m_loops = 0;
    bool m_playing = false;
    Cancelable m_next;
};

} // namespace platform
