#include "KVPhotoPickerPicListVC.h"

#include <platform/ui/FileOpenPanel.h>
#include <platform/ui/View.h>

#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

KVPhotoPickerPicListVC::KVPhotoPickerPicListVC(QObject *parent) : ViewController(parent) {}

QList<KVPhotoItem> KVPhotoPickerPicListVC::itemsForPaths(const QStringList &paths)
{
    QList<KVPhotoItem> items;
    for (const QString &path : paths) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        if (!reader.canRead() || !size.isValid())
            continue;
        KVPhotoItem item;
        item.filename = QFileInfo(path).fileName();
        item.filepath = QFileInfo(path).absoluteFilePath();
        item.imageSize = QSizeF(size);
        items.append(item);
    }
    return items;
}

void KVPhotoPickerPicListVC::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (m_started)
        return;
    m_started = true;
    QPointer<KVPhotoPickerPicListVC> self(this);
    platform::FileOpenPanel::openPictures(view(), int(qMax<qint64>(0, m_config.maxNum)), [self](const QStringList &paths) {
        if (self)
            self->finish(paths);
    });
}

void KVPhotoPickerPicListVC::finish(const QStringList &paths)
{
    const QList<KVPhotoItem> items = itemsForPaths(paths.mid(0, int(qMax<qint64>(0, m_config.maxNum))));
    KVPhotoPickerPicListVCDelegate *delegate = m_delegate;
    // What presented the list (its navigation controller, or the list itself) takes it away.
    platform::ViewController *presented = this;
    while (presented->parentViewController())
        presented = presented->parentViewController();
    if (platform::ViewController *presenter = presented->presentingViewController())
        presenter->dismissViewControllerAnimated(true);
    if (!delegate)
        return;
    if (items.isEmpty())
        delegate->photoPickerDidCancel(this);
    else
        delegate->photoPickerFinishSelectPhotos(items);
}
