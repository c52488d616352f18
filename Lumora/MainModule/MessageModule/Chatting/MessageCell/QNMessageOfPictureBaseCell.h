#pragma once

#include "QNBaseMessageCell.h"

#include <QImage>

#include <memory>

class KVSafeTimer;
class KVTimer;

// What the picture and animated-picture bubbles share: the picture itself is the bubble (no
// bubble image), sized by the subclass; a spinner while it downloads and "点击加载" after a
// failed download; and, while the user's own picture is sent or queued, a dark shade over the
// part not yet uploaded with the percentage, which only rises (a report of 0 resets it) and
// counts up one percent per 0.016 s tick of a KVSafeTimer when animated. Main thread.
class QNMessageOfPictureBaseCell : public QNBaseMessageCell {
    Q_OBJECT
public:
    static constexpr double kShadeTick = 0.016;

    explicit QNMessageOfPictureBaseCell(Style style, const QString &reuseIdentifier, QWidget *parent = nullptr);
    ~QNMessageOfPictureBaseCell() override;

    // The picture view (the browser's zoom origin).
    platform::ImageView *messageOfImageCellImageView() const { return m_pictureView; }
    // Each made on first use; null while absent.
    platform::Label *progressLabel() const { return m_progressLabel; }
    platform::View *progressShadowView() const { return m_progressShadowView; }
    platform::ActivityIndicatorView *loadIndicatorView() const { return m_loadIndicatorView; }
    platform::Label *loadFailLabel() const { return m_loadFailLabel; }
    qint32 currentPercentCount() const { return m_currentPercentCount; }
    qint32 setToPercentCount() const { return m_setToPercentCount; }
    bool hasShadowAnimationTimer() const { return m_shadowAnimationTimer != nullptr; }
    // The share of the picture's height under the shade (1 when fully shaded).
    double shadeMultiplier() const { return m_shadeMultiplier; }

    void prepareForReuse() override;
    void configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                qint64 chatType, bool isEditing) override;
    void setProgress(double progress, bool animated) override;
    void configMessageStatus();
    void updateShadowViewHeightContraint(KVTimer &timer);
    void didTapLoadFailLabel();
    virtual void loadImageViewContent() = 0;

protected:
    void setPictureView(platform::ImageView *view);
    // The width of the picture for the bound message.
    virtual double pictureWidth() const = 0;
    double bubbleWidth() const override { return pictureWidth() + 2 + 8; }
    void layoutBubbleContents(const QRectF &bubble) override;
    // Taken out of its table (no parent any more): the shade timer stops.
    bool event(QEvent *event) override;

    platform::ActivityIndicatorView *makeLoadIndicator();
    platform::Label *makeLoadFailLabel();

private:
    platform::Label *makeProgressLabel();
    platform::View *makeShadowView();
    void removeUploadDisplay();
    void showPercent(qint32 percent);
    void placeShade();

    platform::ImageView *m_pictureView = nullptr;
    platform::Label *m_progressLabel = nullptr;
    platform::View *m_progressShadowView = nullptr;
    platform::ActivityIndicatorView *m_loadIndicatorView = nullptr;
    platform::Label *m_loadFailLabel = nullptr;
    qint32 m_currentPercentCount = 0;
    qint32 m_setToPercentCount = 0;
    double m_shadeMultiplier = 1;
    std::unique_ptr<KVSafeTimer> m_shadowAnimationTimer;
};
