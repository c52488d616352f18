#pragma once

#include "QNMessageOfPictureBaseCell.h"

// A picture message: the picture at the size the message's size rule gives, from the display
// cache or the message's file on this device at once, else downloaded (the best cached variant,
// else the quality-1 variant). Main thread.
class QNMessageOfImageCell : public QNMessageOfPictureBaseCell {
    Q_OBJECT
public:
    explicit QNMessageOfImageCell(Style style = Style::Default,
                                  const QString &reuseIdentifier = QStringLiteral("QNMessageOfImageCell"),
                                  QWidget *parent = nullptr);

    platform::ImageView *msgImageView() const { return messageOfImageCellImageView(); }
    void loadImageViewContent() override;

protected:
    double pictureWidth() const override;
};
