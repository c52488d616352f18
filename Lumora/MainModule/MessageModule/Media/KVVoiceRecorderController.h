#pragma once

#include "KVScreenLinks.h"

#include "KVVoiceRecorderView.h"

#include <platform/ui/ViewController.h>

#include <QPointer>

#include <functional>

namespace platform {
class ImageView;
class View;
}

// A see-through page with the voice panel at its bottom, passing the panel's five events on to
// its presenter's blocks and keeping the screen awake while a recording runs. A tap or a drag on
// the page cancels a recording and closes it. Type 1 adds a greeting decoration above the panel.
// Presented over the full screen; the idle timer is its screen links' application's. Main thread.
class KVVoiceRecorderController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVVoiceRecorderController(KVScreenLinks links, QObject *parent = nullptr);
    ~KVVoiceRecorderController() override;

    std::function<void()> preparebeginRecordBlock;
    std::function<void()> beginRecordBlock;
    std::function<void(const QString &path, qint32 seconds)> finishRecordBlock;
    std::function<void()> cancelRecordBlock;
    std::function<void()> failRecordBlock;
    // 0 plain page, 1 with the decoration; set before the view loads.
    quint64 recorderVCType = 0;

    platform::View *backGroudView() const { return m_backGroudView; }
    KVVoiceRecorderView *voiceRecordView() const { return m_voiceRecordView; }
    // The decoration of type 1: the line, the greeting badge and the close cross; null otherwise.
    QList<platform::ImageView *> decorations() const;

    void didHideVoiceRecorderView();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    void restoreIdleTimer();

    const KVScreenLinks m_links;
    bool m_preIdleTimerDisabled = false;
    QPointer<platform::View> m_backGroudView;
    QPointer<KVVoiceRecorderView> m_voiceRecordView;
    QPointer<platform::ImageView> m_lineView;
    QPointer<platform::ImageView> m_badgeView;
    QPointer<platform::ImageView> m_closeView;
};
