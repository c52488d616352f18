#include "QNReceivedFilesVC.h"

#include "KVFileTypeHelper.h"
#include "QNTableViewCellUtility.h"

QNReceivedFilesVC::QNReceivedFilesVC(QObject *parent) : KVInfoPageController(parent) {}

void QNReceivedFilesVC::setItem(const KVMessageItemPtr &item)
{
    m_item = item;
    if (m_item)
        setTitle(m_item->filename);
    reloadPage();
}

QImage QNReceivedFilesVC::pageIcon() const
{
    return m_item ? KVFileTypeHelper::matchImageWithName(m_item->filename) : QImage();
}

QStringList QNReceivedFilesVC::pageLines() const
{
    if (!m_item)
        return {};
    return {m_item->filename, QNTableViewCellUtility::translateDisplayFileSize(m_item->filesize),
            QNTableViewCellUtility::backtrackFileSendState(m_item)};
}
