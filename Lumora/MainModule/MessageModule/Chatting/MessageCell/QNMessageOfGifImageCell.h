#pragma once

#include "QNMessageOfPictureBaseCell.h"

#include <platform/Cancelable.h>

namespace platform {
class AnimatedImageView;
}

// An animated-picture message (a picture whose file name ends in ".gif"): played from the local
// file's bytes when there is one, else from the user's picture folder, else downloaded (the
// small variant for files of 1 MiB and more) and played from the downloaded bytes. Main thread.
class QNMessageOfGifImageCell : public QNMessageOfPictureBaseCell {
    Q_OBJECT
public:
    static constexpr qint64 kLargeFileBytes = 1048576;

    explicit QNMessageOfGifImageCell(Style style = Style::Default,
                                     const QString &reuseIdentifier = QStringLiteral("QNMessageOfGifImageCell"),
                                     QWidget *parent = nullptr);
    ~QNMessageOfGifImageCell() override;

    platform::AnimatedImageView *msgImageView() const { return m_msgImageView; }
    void prepareForReuse() override;
    void loadImageViewContent() override;
    // The address a message's animated picture is downloaded from.
    static QUrl downloadURL(const KVMessageItemPtr &message);

protected:
    double pictureWidth() const override;

private:
    bool playFile(const QString &path, const QImage &still);
    void playDownloaded(const QUrl &url, int attempts);

    platform::AnimatedImageView *m_msgImageView = nullptr;
    platform::Cancelable m_waitForBytes;
};
