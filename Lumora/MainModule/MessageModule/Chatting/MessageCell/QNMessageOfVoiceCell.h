#pragma once

#include "QNBaseMessageCell.h"

#include <platform/Cancelable.h>
#include <platform/ui/AttributedLabel.h>

#include <QList>

namespace platform {
class ActivityIndicatorView;
class Button;
class View;
} // namespace platform

// A voice message: a bubble whose width grows with the duration, a play icon that cycles three
// frames while the voice plays, the seconds beside it, a red dot on an unplayed received voice,
// the "转文字" button the chat screen offers, and under the bubble the voice-to-text state
// (spinner, failure or retry line, or the converted text). The bubble pulses while the user
// still records and while a received voice is not downloaded. Main thread.
class QNMessageOfVoiceCell : public QNBaseMessageCell, public platform::AttributedLabelDelegate {
    Q_OBJECT
public:
    static constexpr double kPlayFrameDuration = 0.9;
    static constexpr double kPulseStep = 1.0;

    explicit QNMessageOfVoiceCell(Style style = Style::Default,
                                  const QString &reuseIdentifier = QStringLiteral("QNMessageOfVoiceCell"),
                                  QWidget *parent = nullptr);
    ~QNMessageOfVoiceCell() override;

    platform::ImageView *playAudioView() const { return m_playAudioView; }
    platform::Label *durationLabel() const { return m_durationLabel; }
    // Each made on first use and dropped as the state asks; null while absent.
    platform::View *redPointView() const { return m_redPointView; }
    platform::Button *translateBtn() const { return m_translateBtn; }
    platform::View *translateContainerView() const { return m_translateContainerView; }
    platform::ActivityIndicatorView *translateIndicatorView() const { return m_translateIndicatorView; }
    platform::AttributedLabel *translateLabel() const { return m_translateLabel; }
    // The picture and text of the state line in the box (failure, retry or converted).
    platform::ImageView *translateStateImageView() const { return m_stateImage; }
    platform::Label *translateStateLabel() const { return m_stateLabel; }
    bool isAnimationStart() const { return m_isAnimationStart; }
    QList<QImage> leftAnimationImages();
    QList<QImage> rightAnimationImages();
    // The alpha the next pulse step animates to, shared by every voice cell.
    static float pulseAlpha();

    void prepareForReuse() override;
    void configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                qint64 chatType, bool isEditing) override;
    void startPlayAudio();
    void stopPlayAudio();
    void showTranslateStatusView();
    void hideTranslateStatusView();
    void hideRedPointView();
    void clickTranslateBtn();
    void retryTranslateMessage();
    void doubleClickTranslateLabel();

    // The bubble's width for a duration in seconds (65 below 2 s, W - 112 from 60 s on).
    static double bubbleWidthForDuration(double duration);

    void attributedLabelDidSelectLink(platform::AttributedLabel *label, const QString &link,
                                      platform::LinkType type) override;

protected:
    double bubbleWidth() const override { return m_bubbleWidth; }
    double bubbleHeight(double rowHeight) const override;
    void layoutBubbleContents(const QRectF &bubble) override;

private:
    platform::View *makeRedPoint();
    platform::Button *makeTranslateBtn();
    void removeTranslateBox();
    void buildTranslateBox(qint64 status);
    void startAnimation();
    void stopAnimation();
    void pulseStep();

    platform::ImageView *m_playAudioView = nullptr;
    platform::Label *m_durationLabel = nullptr;
    platform::View *m_redPointView = nullptr;
    platform::Button *m_translateBtn = nullptr;
    platform::View *m_translateContainerView = nullptr;
    platform::ActivityIndicatorView *m_translateIndicatorView = nullptr;
    platform::AttributedLabel *m_translateLabel = nullptr;
    platform::ImageView *m_stateImage = nullptr;
    platform::Label *m_stateLabel = nullptr;
    bool m_isAnimationStart = false;
    QList<QImage> m_leftAnimationImages;
    QList<QImage> m_rightAnimationImages;
    double m_bubbleWidth = 65;
    platform::Cancelable m_pulseAnimation;
    platform::Cancelable m_pulseNext;
};
