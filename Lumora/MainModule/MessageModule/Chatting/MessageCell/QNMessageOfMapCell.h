#pragma once

#include "QNBaseMessageCell.h"

#include <QUrl>

// A location message: the place's name and address over a static map picture of the place with
// a pin at its centre. The map comes from the map service's static pictures at the configured
// host with the configured keys; the placeholder stays when there is no host or the load
// fails. Main thread.
class QNMessageOfMapCell : public QNBaseMessageCell {
    Q_OBJECT
public:
    static constexpr double kBubbleWidth = 227;
    static constexpr double kMapHeight = 80;

    explicit QNMessageOfMapCell(Style style = Style::Default,
                                const QString &reuseIdentifier = QStringLiteral("QNMessageOfMapCell"),
                                QWidget *parent = nullptr);

    platform::Label *locationLabel() const { return m_locationLabel; }
    platform::Label *locationDetailLabel() const { return m_locationDetailLabel; }
    platform::ImageView *contentCenterView() const { return m_contentCenterView; }
    platform::ImageView *contentImageView() const { return m_contentImageView; }

    void configChateMessageCell(const KVMessageItemPtr &message, const platform::IndexPath &msgIndexPath,
                                qint64 chatType, bool isEditing) override;

    // The static map picture of a place (bd09 coordinates); none without a configured host.
    static QUrl mapImageURL(double longitude, double latitude);

protected:
    double bubbleWidth() const override { return kBubbleWidth; }
    void layoutBubbleContents(const QRectF &bubble) override;

private:
    platform::Label *m_locationLabel = nullptr;
    platform::Label *m_locationDetailLabel = nullptr;
    platform::ImageView *m_contentCenterView = nullptr;
    platform::ImageView *m_contentImageView = nullptr;
};
