#pragma once

#include "QNBaseMessageCell.h"

namespace platform {
class ProgressView;
}

// A file message: the type icon (a small picture for picture files), the name, the size and the
// state ("已下载"/"未下载" received, the send state own). While an own file is sent or queued a
// thin bar along the bubble's bottom shows the upload, never moving back, and a status stands
// beside the bubble. Main thread.
class QNMessageOfFileCell : public QNBaseMessageCell {
    Q_OBJECT
public:
    static constexpr double kBubbleWidth = 200;
    static constexpr double kIconSize = 44;

    explicit QNMessageOfFileCell(Style style = Style::Default,
                                 const QString &reuseIdentifier = QStringLiteral("QNMessageOfFileCell"),
                                 QWidget *parent = nullptr);

    platform::ImageView *typeImageView() const { return m_typeImageView; }
    platform::Label *titleLabel() const { return m_titleLabel; }
    platform::Label *sizeLabel() const { return m_sizeLabel; }
    platform::Label *statusLabel() const { return m_statusLabel; }
    // Made on first use; null while the row shows no upload.
    platform::ProgressView *uploadProgressView() const { return m_uploadProgressView; }
    platform::ImageView *messageOfImageCellImageView() const { return m_typeImageView; }

    void prepareForReuse() override;
    void configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                qint64 chatType, bool isEditing) override;
    // Moves the bar forward; a value not above the bar's is ignored.
    void setProgress(double progress, bool animated) override;
    void configMessageStatus();

protected:
    double bubbleWidth() const override { return kBubbleWidth; }
    void layoutBubbleContents(const QRectF &bubble) override;

private:
    platform::ProgressView *progressView();
    void removeProgressView();

    platform::ImageView *m_typeImageView = nullptr;
    platform::Label *m_titleLabel = nullptr;
    platform::Label *m_sizeLabel = nullptr;
    platform::Label *m_statusLabel = nullptr;
    platform::ProgressView *m_uploadProgressView = nullptr;
    bool m_iconRaised = false;
};
