#pragma once

#include "KVChatLinks.h"
#include "KVMessageItem.h"

#include <platform/ui/ViewController.h>

#include <QPointer>

#include <platform/ui/Button.h>
#include <platform/ui/DocumentPreviewView.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>

// A received file once it is on the phone, in the document preview: a text file is first
// rewritten as UTF-16 (so that Chinese text reads right whatever the sender used), a picture
// gets a button that saves it to the photo album (once per opening), and a file that cannot be
// read shows a notice instead. It never downloads: the opener makes sure the file is local.
// Main thread.
class QNScanFileVC : public platform::ViewController {
    Q_OBJECT
public:
    QNScanFileVC(const KVChatLinks &links, const KVMessageItemPtr &messageItem, QObject *parent = nullptr);
    ~QNScanFileVC() override;

    QString filepath() const { return m_filepath; }
    void setFilepath(const QString &path) { m_filepath = path; }
    KVMessageItemPtr messageItem() const { return m_messageItem; }

    // Whether a path gets the save button: exactly these picture suffixes, letter case included.
    static bool isSavablePicturePath(const QString &path);
    // Whether a path is a text file the screen rewrites before its preview.
    static bool isTextPath(const QString &path);

    // Null when the file could not be read.
    platform::DocumentPreviewView *previewVC() const { return m_previewVC; }
    platform::Button *saveBtn() const { return m_saveBtn; }
    // The missing-file notice; null while the preview shows.
    platform::View *noMessageBakegroudView() const { return m_noMessageBakegroudView; }
    platform::Label *noMessageLabel() const { return m_noMessageLabel; }

    void saveToLocal();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    const KVChatLinks m_links;
    void createLoadingView();
    void showPreviewItem();

    QString m_filepath;
    KVMessageItemPtr m_messageItem;
    QPointer<platform::DocumentPreviewView> m_previewVC;
    QPointer<platform::Button> m_saveBtn;
    QPointer<platform::View> m_noMessageBakegroudView;
    QPointer<platform::ImageView> m_noMessageIcon;
    QPointer<platform::Label> m_noMessageLabel;
};
