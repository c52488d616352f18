#pragma once

#include "KVScreenLinks.h"
#include "KVPhotoPickerPicListVC.h"

#include <platform/Cancelable.h>
#include <platform/ui/Button.h>
#include <platform/ui/PopupAlertController.h>
#include <platform/ui/TableView.h>
#include <platform/ui/ViewController.h>

#include <QByteArray>
#include <QPointer>
#include <QStringList>

#include <functional>

class QNCaptureMediaItem;

// Personal information: the avatar, nickname and gender rows and the sign-out button. The
// avatar comes from the camera (a 600 × 600 PNG) or a picked picture (sent as it is), is
// uploaded and then saved with "translate.User.User.setUserInfo", like the gender; the
// nickname has its own editor. Changes apply only to the account they were sent for. The
// sign-out asks the messaging channel and waits for its answer, at most the request time-out
// plus one second. Main thread.
class KVUserInfoSetController : public platform::ViewController,
                                public platform::TableViewDataSource,
                                public platform::TableViewDelegate,
                                public KVPhotoPickerPicListVCDelegate {
    Q_OBJECT
public:
    explicit KVUserInfoSetController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVUserInfoSetController() override;

    QStringList dataList() const { return m_dataList; }
    platform::TableView *listTableView() const { return m_tableView; }
    platform::Button *signOutButton() const { return m_signOutButton; }
    // The action sheet or picker this screen has up, for tests.
    platform::PopupAlertController *sheet() const { return m_sheet; }
    // Run after every successful change.
    std::function<void()> updateUserInfoBlock;

    // Redraws the rows.
    void updateBindInfo();
    // The sheets of the avatar and gender rows.
    void showAvatarSheet();
    void showGenderSheet();
    // The camera photo as uploaded: upright, 600 × 600 filled, PNG.
    static QByteArray avatarPngForPhoto(const QImage &photo);
    void didCapturePhoto(const QImage &photo);
    void reqUploadAvatar(const QString &filepath, const QByteArray &data);
    void reqSaveAvatar(const QString &url, const QByteArray &data);
    void reqSaveGender(quint64 gender);
    void clickSignOut();
    void didExistAccountFinish();
    void didExistAccountFail();
    // How the sign-out reaches the messaging channel (KVIMClientManager::logout); tests put a
    // channel in its place. None: back to the messaging channel.
    static void setSignOutRequest(std::function<void()> request);

    // TableViewDataSource / TableViewDelegate
    qint64 numberOfRowsInSection(platform::TableView *tableView, qint64 section) override;
    platform::TableViewCell *cellForRowAtIndexPath(platform::TableView *tableView,
                                                   const platform::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    // KVPhotoPickerPicListVCDelegate
    void photoPickerFinishSelectPhotos(const QList<KVPhotoItem> &photos) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    // The bars' insets may arrive after the first layout.
    void viewSafeAreaInsetsDidChange() override;

private:
    KVScreenLinks m_links;
    void openCamera();
    void openLibrary();
    void openNicknameEditor();
    void changed();
    // The end of a saved change: the server's message on failure, else the rows again, "已更新"
    // and the opener's block.
    void finishChange(bool succeeded, bool applied, const QString &msg);
    void endSignOutWait();
    QWidget *overlayHost();

    QStringList m_dataList;
    QPointer<platform::TableView> m_tableView;
    QPointer<platform::Button> m_signOutButton;
    QPointer<platform::PopupAlertController> m_sheet;
    platform::Cancelable m_signOutBound;
    bool m_signingOut = false;
};
