#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <limits>
#include <memory>

namespace platform {

// Pictures of a local video file's frames, one at a time, as the platform's asset image
// generator gives them: the frame shown at a time (within the tolerances), turned upright as
// the video track's display matrix says when asked to. The file stays open between calls,
// so several frames cost one opening. Nothing of the decoding library shows here.
//
// One generator belongs to one thread at a time; separate generators may run side by side.
class AssetImageGenerator {
public:
    static constexpr double kInfinity = std::numeric_limits<double>::infinity();

    explicit AssetImageGenerator(const QString &path);
    ~AssetImageGenerator();
    AssetImageGenerator(const AssetImageGenerator &) = delete;
    AssetImageGenerator &operator=(const AssetImageGenerator &) = delete;

    QString path() const { return m_path; }

    // Turn the picture as the track is meant to be shown (off by default: the stored frame).
    bool appliesPreferredTrackTransform() const { return m_appliesTransform; }
    void setAppliesPreferredTrackTransform(bool applies) { m_appliesTransform = applies; }
    // How far from the asked time the frame may lie, in seconds. The defaults (infinite)
    // accept the nearest key frame before the time, which is cheapest; 0 and 0 give the
    // frame on screen at that time.
    double requestedTimeToleranceBefore() const { return m_toleranceBefore; }
    void setRequestedTimeToleranceBefore(double seconds) { m_toleranceBefore = qMax(0.0, seconds); }
    double requestedTimeToleranceAfter() const { return m_toleranceAfter; }
    void setRequestedTimeToleranceAfter(double seconds) { m_toleranceAfter = qMax(0.0, seconds); }
    // Pictures larger than this are scaled down, keeping their shape; empty: full size.
    QSize maximumSize() const { return m_maximumSize; }
    void setMaximumSize(const QSize &size) { m_maximumSize = size; }

    // The frame at the time (seconds); a null picture when the file has no video that can be
    // decoded, with the reason in error. actualTime gets the frame's own time.
    QImage copyImageAtTime(double seconds, double *actualTime = nullptr, QString *error = nullptr);

    // The video's length in seconds (0 when unknown or the file cannot be read).
    double duration();
    // The stored frame size, before any turn (empty when unknown).
    QSize naturalSize();
    // The turn the track asks for, clockwise degrees (0, 90, 180 or 270 for upright video).
    double preferredRotation();
    // Whether the display matrix also mirrors the picture.
    bool isMirrored();

private:
    struct Decoder;
    bool open(QString *error);

    QString m_path;
    bool m_appliesTransform = false;
    double m_toleranceBefore = kInfinity;
    double m_toleranceAfter = kInfinity;
    QSize m_maximumSize;
    std::unique_ptr<Decoder> m_decoder;
    bool m_openFailed = false;
    QString m_openError;
};

} // namespace platform
