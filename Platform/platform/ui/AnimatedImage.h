#pragma once

#include <platform/PlatformExport.h>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>

#include <memory>

namespace platform PLATFORM_EXPORT {

// The frames of an animated picture (GIF), decoded once, with the time each stays on screen.
// Immutable once made, so one may be shared by views and threads.
class AnimatedImage {
public:
    // Frames decoded at once may not take more than this many bytes; a larger picture is
    // refused rather than filling the memory.
    static constexpr qint64 kMaximumDecodedBytes = 64ll * 1024 * 1024;
    // Delays below this are written by tools that mean "as fast as a browser allows": they
    // play at kDefaultDelay, as browsers do.
    static constexpr double kMinimumDelay = 0.02;
    static constexpr double kDefaultDelay = 0.1;

    // Decodes GIF data; none when the data is not a GIF with at least one frame or when its
    // frames would take more than kMaximumDecodedBytes. Any thread.
    static std::shared_ptr<const AnimatedImage> animatedImageWithGIFData(const QByteArray &data);
    // How many times animatedImageWithGIFData was asked to decode, in this process (tests: a
    // cache that should decode a picture once).
    static quint64 gifDecodeCount();
    // An animated picture of frames (at least one; each delay in seconds, the last one given
    // standing for the missing ones) that plays loopCount times (0: for ever).
    static std::shared_ptr<const AnimatedImage> animatedImageWithFrames(const QList<QImage> &frames,
                                                                        const QList<double> &delays, int loopCount);

    QImage posterImage() const { return m_frames.isEmpty() ? QImage() : m_frames.first(); }
    int frameCount() const { return int(m_frames.size()); }
    QImage imageAtIndex(int index) const { return m_frames.value(index); }
    // Seconds the frame stays; kDefaultDelay for an index out of range.
    double delayTimeAtIndex(int index) const { return m_delays.value(index, kDefaultDelay); }
    // How many times the frames play; 0 without end.
    int loopCount() const { return m_loopCount; }
    // In points.
    QSizeF size() const;
    // The GIF data it was read from; empty for one made of frames.
    QByteArray data() const { return m_data; }
    // The frames written as a GIF: each frame whole, with at most 255 colours of its own
    // (exact when it has no more; else the nearest of a fixed palette) and pixels less than
    // half opaque left transparent; delays in hundredths of a second.
    QByteArray gifData() const;

private:
    AnimatedImage() = default;

    QList<QImage> m_frames;
    QList<double> m_delays;
    int m_loopCount = 0;
    QByteArray m_data;
};

} // namespace platform
