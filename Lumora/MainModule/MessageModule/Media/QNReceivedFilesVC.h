#pragma once

#include "KVInfoPageController.h"
#include "KVMessageItem.h"

// Posted (no object) after a received file was downloaded.
inline const QString kQNFinishDownloadToReloadDataNotification = QStringLiteral("kQNFinishDownloadToReloadDataNotification");

// A received file or shared location, in its least form until the file viewer comes: the
// file's type picture, name, size and whether it is on the phone. Main thread.
class QNReceivedFilesVC : public KVInfoPageController {
    Q_OBJECT
public:
    explicit QNReceivedFilesVC(QObject *parent = nullptr);

    KVMessageItemPtr item() const { return m_item; }
    void setItem(const KVMessageItemPtr &item);

protected:
    QImage pageIcon() const override;
    QStringList pageLines() const override;

private:
    KVMessageItemPtr m_item;
};
