#pragma once

#include "QNMessageOfPictureBaseCell.h"

#include <platform/Cancelable.h>

// A picture message: the picture at the size the message's size rule gives, from the display
// cache or the message's file on this device at once, the photo library's while a picked picture
// waits to be prepared for sending, else downloaded (the best cached variant,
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

private:
    platform::Cancelable m_libraryRequest; // the library's picture of a message not prepared yet
};
