#pragma once

#include "KVChatLinks.h"
#include "KVMessageItem.h"
#include "KVRequestError.h"

#include <platform/ui/DocumentInteractionController.h>
#include <platform/ui/ViewController.h>

#include <QPointer>

#include <memory>

#include "KVFileViewerBars.h"

#include <platform/ui/ScrollView.h>

class KVBaseRequest;

// Posted (no object) after a received file was downloaded.
inline const QString kQNFinishDownloadToReloadDataNotification = QStringLiteral("kQNFinishDownloadToReloadDataNotification");

// A received file: its icon, name and size; downloading it into the user's file folder with
// progress, stop and resume; a preview of common types (the document viewer); handing it to
// another program; a guide for archives. Main thread: progress reports are moved to it before
// they touch a view, and the request layer completes on it.
class QNReceivedFilesVC : public platform::ViewController, public platform::DocumentInteractionControllerDelegate {
    Q_OBJECT
public:
    explicit QNReceivedFilesVC(const KVChatLinks &links, QObject *parent = nullptr);
    ~QNReceivedFilesVC() override;

    KVMessageItemPtr item() const { return m_item; }
    // Before the view loads.
    void setItem(const KVMessageItemPtr &item);

    // The types the document viewer is offered for (an extension counts when it occurs
    // anywhere in this text, in any letter case).
    static QString previewList();
    // The last "."-component of a name (the whole name without a dot).
    static QString extensionOfName(const QString &name);
    static bool isPreviewableExtension(const QString &extension);
    // The store page of a recommended app: tag 0 the file manager, any other the unpacker, on
    // the store host of the settings given (httpHosts "appStore", its port included); without
    // them, the process's.
    static QUrl storeLink(const KVAppSettings &settings, qint64 tag);
    static QUrl storeLink(qint64 tag);
    // Where the store's pages are on the web: the setting's scheme, host and port when it is a
    // web address, else https on its host (apps.lumora.example without one).
    static QUrl storeWebOrigin(const KVAppSettings &settings);
    static QUrl storeWebOrigin();

    QString mFilePath() const { return m_filePath; }
    QString finalString() const { return m_finalString; }
    QString mTempPath() const { return m_tempPath; }
    bool hasLocalFile() const;

    KVFileInfoView *fileInfoView() const { return m_fileInfoView; }
    KVFileToolBarView *toolView() const { return m_toolView; }
    KVNotSupportGuideView *guideView() const { return m_guideView; }
    platform::Button *reviewBtn() const { return m_reviewBtn; }
    platform::Label *indicatorLabel() const { return m_indicatorLabel; }
    platform::Label *remindLabel() const { return m_remindLabel; }
    platform::DocumentInteractionController *interactionController() const { return m_interactionController; }

    void handleOperate(qint64 operation);
    void downloadFileFromServer(bool preview);
    void pauseDownload();
    void reviewClicked();
    void previewFile();
    void openFileFromOtherApp();

    platform::ViewController *documentInteractionControllerViewControllerForPreview(platform::DocumentInteractionController *) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillDisappear(bool animated) override;

private:
    const KVChatLinks m_links;
    enum class Layout { None, Preview, Archive, Plain };

    void createMainUI();
    platform::Button *ensureReviewBtn();
    platform::Label *ensureIndicatorLabel();
    platform::Label *ensureRemindLabel();
    void downloadFinished(bool preview, bool success, const KVRequestError &error);
    void showProgress(bool preview, qint64 completed, qint64 total);

    KVMessageItemPtr m_item;
    QString m_filePath;
    QString m_finalString;
    QString m_tempPath;
    Layout m_layout = Layout::None;
    std::shared_ptr<KVBaseRequest> m_request;
    QPointer<platform::DocumentInteractionController> m_interactionController;
    QPointer<KVFileToolBarView> m_toolView;
    QPointer<KVFileInfoView> m_fileInfoView;
    QPointer<KVNotSupportGuideView> m_guideView;
    QPointer<platform::ScrollView> m_scrollView;
    QPointer<platform::Button> m_reviewBtn;
    QPointer<platform::Label> m_indicatorLabel;
    QPointer<platform::Label> m_remindLabel;
};
