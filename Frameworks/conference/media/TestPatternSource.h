#pragma once

#include "VideoSource.h"

#include <QSize>

namespace conference {

// A picture that moves with time: colour bars with a white block crossing them, one width per
// two seconds; the back camera's bars run the other way round (a test can tell them apart).
class TestPatternSource : public VideoSource {
public:
    explicit TestPatternSource(QSize size = QSize(320, 240));
    QImage grab(qint64 nowMs) override;
    void useBackCamera(bool back) override { m_back = back; }
    bool isBackCamera() const { return m_back; }

    // Where the block's left edge is at a time, in pixels.
    int blockX(qint64 nowMs) const;

private:
    QSize m_size;
    bool m_back = false;
};

} // namespace conference
