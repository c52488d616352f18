#pragma once

#include "KVPhotoItem.h"
#include "KVPhotoPickerManager.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include <functional>
#include <memory>

// The preview of pictures and videos before sending: one item at a time (a sideways swipe shows
// the next or the one before), its number in the manager's selection on the tick at the top
// right (a tap picks or unpicks it within the manager's limits), the original toggle ("原图")
// and the send button, which hands the manager's selection (the shown item when nothing is
// picked and it may be) to sendBlock and goes back. Editing is not offered here; a caller that
// has an edited picture hands it to editSendBlock itself. Main thread.
class KVPhotoPickerPreviewVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVPhotoPickerPreviewVC(QObject *parent = nullptr);

    QList<KVPhotoItem> modelArray() const { return m_models; }
    void setModelArray(const QList<KVPhotoItem> &models) { m_models = models; }
    std::shared_ptr<KVPhotoPickerManager> manager() const { return m_manager; }
    void setManager(std::shared_ptr<KVPhotoPickerManager> manager) { m_manager = std::move(manager); }
    qint64 currentModelIndex() const { return m_index; }
    void setCurrentModelIndex(qint64 index);
    bool isTopPhotoPreview() const { return m_isTopPhotoPreview; }
    void setIsTopPhotoPreview(bool value) { m_isTopPhotoPreview = value; }
    // The send button's title before the count; empty: "发送".
    void setSendButtonTitle(const QString &title) { m_sendTitle = title; }

    std::function<void(const QList<KVPhotoItem> &items)> sendBlock;
    std::function<void(const KVEditPhotoItem &item)> editSendBlock;

    platform::ImageView *photoView() const { return m_photoView; }
    platform::Button *sendButton() const { return m_sendButton; }
    platform::Button *originalButton() const { return m_originalButton; }
    platform::Button *selectButton() const { return m_selectButton; }
    platform::Label *durationLabel() const { return m_durationLabel; }
    void send();
    // Picks or unpicks the shown item (the tick's tap).
    void toggleCurrentSelection();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    void showCurrent();
    void refreshState();
    KVPhotoItem &currentItem();

    QList<KVPhotoItem> m_models;
    std::shared_ptr<KVPhotoPickerManager> m_manager;
    qint64 m_index = 0;
    bool m_isTopPhotoPreview = false;
    bool m_sent = false;
    QString m_sendTitle;
    QPointer<platform::ImageView> m_photoView;
    QPointer<platform::Label> m_durationLabel;
    QPointer<platform::Button> m_sendButton;
    QPointer<platform::Button> m_originalButton;
    QPointer<platform::Button> m_selectButton;
};
