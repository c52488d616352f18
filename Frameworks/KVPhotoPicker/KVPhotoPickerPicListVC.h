#pragma once

#include "KVPhotoItem.h"
#include "KVPhotoPickerConfig.h"

#include <platform/ui/ViewController.h>

#include <QList>

class KVPhotoPickerPicListVC;

// Hears what the picture list picked. Main thread.
class KVPhotoPickerPicListVCDelegate {
public:
    virtual ~KVPhotoPickerPicListVCDelegate() = default;
    // The picked pictures, each with its name, a readable path and its size; the list has
    // closed itself.
    virtual void photoPickerFinishSelectPhotos(const QList<KVPhotoItem> & /*photos*/) {}
    // The picked items reported straight away (config isSendWithoutOperation), with the
    // original flag.
    virtual void photoPickerFinishSelectPhotosWithoutOperation(const QList<KVPhotoItem> & /*photos*/,
                                                               bool /*isOriginal*/)
    {
    }
    // A picture edited in the preview, to send.
    virtual void photoPickerFinishEditPhoto(const KVEditPhotoItem & /*item*/) {}
    // The user closed the list without picking.
    virtual void photoPickerDidCancel(KVPhotoPickerPicListVC *) {}
};

// The picture list. Once on screen it asks for picture files through the platform's file-open
// panel (at most the config's maximum), keeps the readable pictures among them, closes itself
// (dismissing what presented it) and reports them. Main thread.
class KVPhotoPickerPicListVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVPhotoPickerPicListVC(QObject *parent = nullptr);

    KVPhotoPickerConfig config() const { return m_config; }
    void setConfig(const KVPhotoPickerConfig &config) { m_config = config; }
    KVPhotoPickerPicListVCDelegate *delegate() const { return m_delegate; }
    // Not owned; the owner clears it before it goes.
    void setDelegate(KVPhotoPickerPicListVCDelegate *delegate) { m_delegate = delegate; }

    // The readable pictures among the paths, as items.
    static QList<KVPhotoItem> itemsForPaths(const QStringList &paths);

protected:
    void viewDidAppear(bool animated) override;

private:
    void finish(const QStringList &paths);

    KVPhotoPickerConfig m_config;
    KVPhotoPickerPicListVCDelegate *m_delegate = nullptr;
    bool m_started = false;
};
