#pragma once

#include "KVScreenLinks.h"
#include "KVChargebackImageItem.h"
#include "KVChargebackReasonItem.h"
#include "KVGradientButton.h"
#include "KVPhotoPickerPicListVC.h"

#include <platform/NotificationCenter.h>
#include <platform/ui/ImagePickerController.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QList>
#include <QPointer>

// The feedback form: a type, a text of up to 2000 characters and up to 10 pictures. The
// pictures are uploaded one after another (a picture keeps its address after a failed
// submission, so the next one uploads only the rest), then the feedback goes to
// "user.user.addFeedback" and the form closes. Photos the form took with the camera are
// deleted once it is done with them; picked files are never touched. Main thread.
class KVFeedbackController : public platform::ViewController,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate,
                             public KVPhotoPickerPicListVCDelegate,
                             public platform::ImagePickerControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kMaxPictures = 10;
    // Extra tries of one picture whose upload reports success without an address.
    static constexpr int kEmptyAddressRetries = 2;

    explicit KVFeedbackController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVFeedbackController() override;

    platform::TableView *tableView() const { return m_tableView; }
    KVGradientButton *applyBtn() const { return m_applyBtn; }
    QList<KVChargebackReasonItemPtr> reasonList() const { return m_reasonList; }
    KVChargebackReasonItemPtr selectReason() const { return m_selectReason; }
    QString content() const { return m_content; }
    QList<KVChargebackImageItemPtr> imageList() const { return m_imageList; }
    KVChargebackImageItemPtr defalutItem() const { return m_defalutItem; }
    platform::PopupAlertController *sourceSheet() const { return m_sheet; }
    bool isSubmitting() const { return m_submitting; }

    // The pictures (without the add tile).
    QList<KVChargebackImageItemPtr> pictures() const;
    // The "pic" value: the addresses joined with ",".
    static QString joinedAddresses(const QList<KVChargebackImageItemPtr> &items);

    // What the form's rows and sheets do (also for tests).
    void didTapReason(const KVChargebackReasonItemPtr &item);
    void didChangeText(const QString &text);
    void didTapImageItem(const KVChargebackImageItemPtr &item);
    void openAlbum();
    void openCamera();
    void openPreview(const KVChargebackImageItemPtr &item);
    void deletePreviewIndex(qint64 index);
    void submit();

    // TableViewDataSource / TableViewDelegate
    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    void scrollViewWillBeginDragging(platform::ScrollView *scrollView) override;
    // KVPhotoPickerPicListVCDelegate
    void photoPickerFinishSelectPhotos(const QList<KVPhotoItem> &photos) override;
    // ImagePickerControllerDelegate
    void didFinishPickingMediaWithInfo(platform::ImagePickerController *picker,
                                       const platform::ImagePickerMediaInfo &info) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    // The bars' insets may arrive after the first layout.
    void viewSafeAreaInsetsDidChange() override;

private:
    KVScreenLinks m_links;
    // Keeps the list's rules: at most 10 pictures, the add tile last and only while there is room.
    void appendPictures(const QList<KVChargebackImageItemPtr> &items);
    void normalizeImageList();
    void updateApplyButton();
    void showSourceSheet();
    void uploadNext();
    void sendFeedback();
    void endSubmission();
    void deleteCameraFile(const KVChargebackImageItemPtr &item);
    void installKeyboardTracking();
    void removeKeyboardTracking();
    void keyboardMoved(const QRectF &frame, bool opening, bool closing);

    QPointer<platform::TableView> m_tableView;
    QPointer<KVGradientButton> m_applyBtn;
    QPointer<platform::PopupAlertController> m_sheet;
    QList<KVChargebackReasonItemPtr> m_reasonList;
    KVChargebackReasonItemPtr m_selectReason;
    QString m_content;
    QList<KVChargebackImageItemPtr> m_imageList;
    KVChargebackImageItemPtr m_defalutItem;
    bool m_addKeyboardCtl = false;
    QList<platform::ObserverToken> m_keyboardTokens;
    double m_buttonSide = 16;
    double m_buttonBottomGap = 0;
    bool m_submitting = false;
    KVChargebackImageItemPtr m_uploading;
    int m_emptyAddressTries = 0;
};
