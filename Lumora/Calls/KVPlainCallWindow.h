#pragma once

#include "KVContactItem.h"
#include "KVFaceTimeConfig.h"

#include <platform/Cancelable.h>
#include <platform/ui/View.h>

#include <functional>

namespace platform {
class Button;
class Label;
}

// The call window until the call screen exists: laid over the whole app window, it shows the
// call's kind, its direction and configuration, and a hang-up button. Main thread.
class KVPlainCallWindow : public platform::View {
    Q_OBJECT
public:
    KVPlainCallWindow(const KVContactItemPtr &chatUser, qint64 facetimeType, const KVFaceTimeConfig &config);
    ~KVPlainCallWindow() override;

    KVFaceTimeConfig config() const { return m_config; }
    qint64 facetimeType() const { return m_type; }
    platform::Button *hangUpButton() const { return m_hangUp; }
    platform::Label *detailLabel() const { return m_detail; }

    void setHangUpHandler(std::function<void()> handler) { m_hangUpHandler = std::move(handler); }
    // Lays the window over the app's window: one screen above it, sliding down in 0.3 s for the
    // caller, else at once.
    void present(bool slideDown);
    // Back to full screen (a call that is already open).
    void showFullScreen();
    void clickHangUpBtn();

    static constexpr double kSlideDuration = 0.3;

protected:
    void layoutSubviews() override;
    void paintEvent(QPaintEvent *event) override;

private:
    KVContactItemPtr m_chatUser;
    qint64 m_type;
    KVFaceTimeConfig m_config;
    platform::Label *m_title;
    platform::Label *m_detail;
    platform::Button *m_hangUp;
    platform::Label *m_hangUpTitle;
    std::function<void()> m_hangUpHandler;
    platform::Cancelable m_slide;
};
