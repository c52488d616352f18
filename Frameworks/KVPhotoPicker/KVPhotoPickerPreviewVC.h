#pragma once

#include "KVPhotoItem.h"
#include "KVPhotoPickerManager.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include <functional>
#include <memory>


// The preview of pictures before sending: one picture at a time, the original toggle ("原图")
// and the send button, which hands the manager's selection (the shown picture when nothing is
// selected) to sendBlock and goes back. Editing is not offered here; a caller that has an
// edited picture hands it to editSendBlock itself. Main thread.
class KVPhotoPickerPreviewVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVPhotoPickerPreviewVC(QObject *parent = nullptr);

    QList<KVPhotoItem> modelArray() const { return m_models; }
    void setModelArray(const QList<KVPhotoItem> &models) { m_models = models; }
    std::shared_ptr<KVPhotoPickerManager> manager() const { return m_manager; }
    void setManager(std::shared_ptr<KVPhotoPickerManager> manager) { m_manager = std::move(manager); }
    qint64 currentModelIndex() const { return m_index; }
    void setCurrentModelIndex(qint64 index) { m_index = index; }
    bool isTopPhotoPreview() const { return m_isTopPhotoPreview; }
    void setIsTopPhotoPreview(bool value) { m_isTopPhotoPreview = value; }

    std::function<void(const QList<KVPhotoItem> &items)> sendBlock;
    std::function<void(const KVEditPhotoItem &item)> editSendBlock;

    platform::ImageView *photoView() const { return m_photoView; }
    platform::Button *sendButton() const { return m_sendButton; }
    platform::Button *originalButton() const { return m_originalButton; }
    void send();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    QList<KVPhotoItem> m_models;
    std::shared_ptr<KVPhotoPickerManager> m_manager;
    qint64 m_index = 0;
    bool m_isTopPhotoPreview = false;
    QPointer<platform::ImageView> m_photoView;
    QPointer<platform::Button> m_sendButton;
    QPointer<platform::Button> m_originalButton;
};
