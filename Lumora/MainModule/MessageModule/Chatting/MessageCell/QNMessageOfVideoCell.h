#pragma once

#include "QNBaseMessageCell.h"

class KVRoundAnimationView;
class SBPieChartView;

// A short-video message: a still of the video with a play icon, from the cached picture of the
// same name (".mp4" as ".PNG"), else the local file's frame at 0.1 s (kept by guid), else the
// poster variant from the server. While an own video is queued or uploading, a waiting ring or
// a pie of the upload (held at nine tenths until the row is rebound) stands over the still.
// Main thread.
class QNMessageOfVideoCell : public QNBaseMessageCell {
    Q_OBJECT
public:
    static constexpr double kFrameTime = 0.1;
    static constexpr double kPieLimit = 0.9;

    explicit QNMessageOfVideoCell(Style style = Style::Default,
                                  const QString &reuseIdentifier = QStringLiteral("QNMessageOfVideoCell"),
                                  QWidget *parent = nullptr);

    platform::ImageView *videoImageView() const { return m_videoImageView; }
    platform::ImageView *playImageView() const { return m_playImageView; }
    // Each made on first use; null while absent.
    SBPieChartView *indicatorView() const { return m_indicatorView; }
    KVRoundAnimationView *roundAnimationView() const { return m_roundAnimationView; }
    double progress() const { return m_progress; }
    platform::ImageView *messageOfImageCellImageView() const { return m_videoImageView; }

    void prepareForReuse() override;
    void configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                qint64 chatType, bool isEditing) override;
    // Only while sending, and never below the stored progress; the pie shows at most 0.9.
    void setProgress(double progress, bool animated) override;
    void configMessageStatus();

    // The poster address of a video at a bubble size: "<fileurl>_<W>x<H>.jpg".
    static QUrl posterURL(const KVMessageItemPtr &message, qint32 width, qint32 height);

protected:
    double bubbleWidth() const override;
    void layoutBubbleContents(const QRectF &bubble) override;

private:
    SBPieChartView *pie();
    void startRing();
    void removePie();
    void removeRing();
    void showStill(const QImage &image);
    // A 40-point square centred on the still.
    QRectF stillCentre() const;

    platform::ImageView *m_videoImageView = nullptr;
    platform::ImageView *m_playImageView = nullptr;
    SBPieChartView *m_indicatorView = nullptr;
    KVRoundAnimationView *m_roundAnimationView = nullptr;
    double m_progress = 0;
};
