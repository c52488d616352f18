#pragma once

#include "KVContactItem.h"

#include <platform/ui/View.h>

namespace platform {
class ImageView;
class Label;
} // namespace platform

// Who is on the other end of a call and how far it has got: a round avatar, the name and a
// status line ("正在连接翻译官..." calling, "请求翻译..." requested, nothing once connected).
// Before the interpreter is known it shows the signed-in user's own picture and "我". Two
// layouts (video and voice) differ only in the labels' side margins. Main thread.
class QNFacetimeInfoView : public platform::View {
    Q_OBJECT
public:
    explicit QNFacetimeInfoView(QWidget *parent = nullptr);

    platform::ImageView *avatarView() const { return m_avatar; }
    platform::Label *nameLabel() const { return m_name; }
    platform::Label *statusLabel() const { return m_status; }

    qint64 facetimeType() const { return m_type; }
    void setFacetimeType(qint64 type) { m_type = type; }
    qint64 status() const { return m_statusValue; }
    void setStatus(qint64 status);
    bool isDisplayingVideoInfo() const { return m_video; }
    void setDisplayVideoInfo(bool video) { m_video = video; }
    // Whether a layout has been applied (none after init).
    bool hasLayout() const { return m_margin >= 0; }

    void configInfoViewWithFacetimeType(qint64 type, bool displayVideoInfo);
    void configInfo(const KVContactItemPtr &contact, qint64 status);

protected:
    void layoutSubviews() override;

private:
    platform::ImageView *m_avatar;
    platform::Label *m_name;
    platform::Label *m_status;
    qint64 m_type = 0;
    qint64 m_statusValue = 0;
    bool m_video = false;
    double m_margin = -1; // side margin of the labels; none before a layout is applied
};
