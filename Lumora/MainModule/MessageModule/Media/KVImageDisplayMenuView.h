#pragma once

#include <platform/ui/Button.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>

#include <QPointer>

// What the picture menu's buttons report; the full-size button only to a delegate that
// answers it (the default does nothing).
class KVImageDisplayMenuViewDelegate {
public:
    virtual ~KVImageDisplayMenuViewDelegate() = default;
    virtual void playMenuDidClickSaveBtn() = 0;
    virtual void playMenuDidClickListBtn() = 0;
    virtual void playMenuDidClickMoreBtn() = 0;
    virtual void playMenuDidClickDownloadBtn() {}
};

// The bar at the bottom of a picture page: on the left the full-size button carrying the
// full-size file's size, on the right save and more. It lays out its buttons and reports taps
// to its delegate (not owned; the page clears it); the page decides the rest. Main thread.
class KVImageDisplayMenuView : public platform::View {
    Q_OBJECT
public:
    explicit KVImageDisplayMenuView(QWidget *parent = nullptr);

    platform::Button *downloadBtn() const { return m_downloadBtn; }
    platform::Label *downloadLabel() const { return m_downloadLabel; }
    platform::Button *saveBtn() const { return m_saveBtn; }
    // Declared by the menu's design, never made.
    platform::Button *listBtn() const { return nullptr; }
    platform::Button *moreBtn() const { return m_moreBtn; }

    KVImageDisplayMenuViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(KVImageDisplayMenuViewDelegate *delegate) { m_delegate = delegate; }

    // Shows the full-size button labelled "查看原图", with the size when it is 1 byte or more.
    void updateDownloadBtnDisplay(bool show, qint64 totalSize);
    void updateSaveBtnDisplay(bool show);

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::Button> m_downloadBtn;
    QPointer<platform::Label> m_downloadLabel;
    QPointer<platform::Button> m_saveBtn;
    QPointer<platform::Button> m_moreBtn;
    KVImageDisplayMenuViewDelegate *m_delegate = nullptr;
};
