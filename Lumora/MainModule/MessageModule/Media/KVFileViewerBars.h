#pragma once

#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/ProgressView.h>

// The received-file screen's views: they show and report; the screen downloads, opens and
// decides their states. Main thread.

// The header: the file type's icon, the file's name and its size text.
class KVFileInfoView : public platform::View {
    Q_OBJECT
public:
    explicit KVFileInfoView(QWidget *parent = nullptr);

    void configIconName(const QImage &icon, const QString &name, const QString &size);
    platform::ImageView *fileTypeView() const { return m_fileTypeView; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::Label *sizeLabel() const { return m_sizeLabel; }

    // The height the header needs at a width.
    double preferredHeight(double width) const;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::ImageView> m_fileTypeView;
    QPointer<platform::Label> m_nameLabel;
    QPointer<platform::Label> m_sizeLabel;
};

// The bottom bar, in one of four states: 0 not downloaded (the download button), 1 downloading
// (progress bar, its text and the cancel mark), 2 paused (the text button "resume download"),
// 3 on the phone (the button "open in another app"). A tap reports an operation code: 0
// download, 1 cancel, 2 open elsewhere, 3 forward (its button is never shown).
class KVFileToolBarView : public platform::View {
    Q_OBJECT
public:
    using OperationHandle = std::function<void(qint64 operation)>;

    explicit KVFileToolBarView(QWidget *parent = nullptr);

    qint64 barStatus() const { return m_barStatus; }
    // Stores the state and shows its views; a value outside 0...3 changes no view.
    void setBarStatus(qint64 status);
    void setOperationHandle(OperationHandle handle) { m_operationHandle = std::move(handle); }
    void configProgress(double progress, const QString &formatedSize);
    // The download, open and forward buttons together; the cancel mark is left as it is.
    void setOperateEnable(bool enable);

    platform::Button *downBtn() const { return m_downBtn; }
    platform::Button *externalOpenBtn() const { return m_externalOpenBtn; }
    platform::Button *transmitBtn() const { return m_transmitBtn; }
    platform::ProgressView *progressView() const { return m_progressView; }
    platform::Label *progressLabel() const { return m_progressLabel; }
    platform::Button *closeBtn() const { return m_closeBtn; }

protected:
    void layoutSubviews() override;

private:
    void operateBtnClicked(qint64 tag);

    qint64 m_barStatus = 0;
    OperationHandle m_operationHandle;
    QPointer<platform::Button> m_downBtn;
    QPointer<platform::Button> m_externalOpenBtn;
    QPointer<platform::Button> m_transmitBtn;
    QPointer<platform::ProgressView> m_progressView;
    QPointer<platform::Label> m_progressLabel;
    QPointer<platform::Button> m_closeBtn;
};

// The guide in place of a preview for archives: no preview, two recommended apps (a tap reports
// the app's tag, 0 or 1) and how to open the file with one of them.
class KVNotSupportGuideView : public platform::View {
    Q_OBJECT
public:
    using JumpHandle = std::function<void(qint64 tag)>;

    explicit KVNotSupportGuideView(QWidget *parent = nullptr);

    void setJumpAppsoreHandle(JumpHandle handle) { m_jumpHandle = std::move(handle); }
    platform::Label *tipLabel() const { return m_tipLabel; }
    platform::Button *appButton(int tag) const { return tag == 0 ? m_firstApp : m_secondApp; }
    platform::Label *stepsLabel() const { return m_stepsLabel; }
    platform::ImageView *guideImageView() const { return m_guideImage; }

    double preferredHeight(double width) const;

protected:
    void layoutSubviews() override;

private:
    void appBtnClicked(qint64 tag);

    JumpHandle m_jumpHandle;
    QPointer<platform::Label> m_tipLabel;
    QPointer<platform::Button> m_firstApp;
    QPointer<platform::Button> m_secondApp;
    QPointer<platform::Label> m_stepsLabel;
    QPointer<platform::ImageView> m_guideImage;
};
