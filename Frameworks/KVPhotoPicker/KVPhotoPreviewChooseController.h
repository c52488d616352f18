#pragma once

#include "KVPhotoItem.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

#include <functional>

// The preview of picked pictures: one picture at a time with a delete button. Deleting reports
// the picture's index to didPreviewChooseCtlDeleteBlock and goes back. Main thread.
class KVPhotoPreviewChooseController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVPhotoPreviewChooseController(QObject *parent = nullptr);

    QList<KVPhotoItem> modelArray() const { return m_models; }
    void setModelArray(const QList<KVPhotoItem> &models);
    qint64 currentModelIndex() const { return m_index; }
    void setCurrentModelIndex(qint64 index);
    std::function<void(qint64 index)> didPreviewChooseCtlDeleteBlock;

    platform::ImageView *photoView() const { return m_photoView; }
    platform::Button *deleteButton() const { return m_deleteButton; }
    // Reports the current index and goes back.
    void deleteCurrentPhoto();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void showCurrent();

    QList<KVPhotoItem> m_models;
    qint64 m_index = 0;
    QPointer<platform::ImageView> m_photoView;
    QPointer<platform::Button> m_deleteButton;
};
