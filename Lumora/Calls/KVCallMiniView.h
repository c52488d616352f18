#pragma once

#include "KVContactItem.h"

#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

namespace platform {
class Button;
class ImageView;
class Label;
} // namespace platform

// The incoming-call banner: the caller's picture and name, the line "请求翻译...", a hang-up and
// a pick-up button (video or voice images). A tap on the banner, the hang-up and the pick-up run
// their block when one is set; the call manager sets them. Main thread; the blocks run there.
class KVCallMiniView : public platform::View {
    Q_OBJECT
public:
    KVCallMiniView(const QRectF &frame, const KVContactItemPtr &chatUser, bool isVideo, QWidget *parent = nullptr);

    KVContactItemPtr chatUser() const { return m_chatUser; }
    bool isVideo() const { return m_isVideo; }
    platform::ImageView *avatarView() const;
    platform::Label *nameLabel() const;
    platform::Label *tipLabel() const;
    platform::Button *pickupBtn() const;
    platform::Button *hangupBtn() const;

    std::function<void()> clickHangupBtnBlock;
    std::function<void()> clickPickupBtnBlock;
    std::function<void()> clickMiniViewBlock;

    // The pick-up button shows the voice images (the call became a voice call).
    void updateToAudioStatus();

    void clickHangupBtn();
    void clickPickupBtn();
    void clickMiniView();

protected:
    void layoutSubviews() override;

private:
    void setPickupImages(bool video);

    KVContactItemPtr m_chatUser;
    bool m_isVideo;
    QPointer<platform::ImageView> m_avatarView;
    QPointer<platform::Label> m_nameLabel;
    QPointer<platform::Label> m_tipLabel;
    QPointer<platform::Button> m_pickupBtn;
    QPointer<platform::Button> m_hangupBtn;
};
