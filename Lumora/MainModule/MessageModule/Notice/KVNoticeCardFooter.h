#pragma once

#include "KVNoticeMessageItem.h"

#include <platform/ui/View.h>

namespace platform {
class ImageView;
class Label;
} // namespace platform

// The link line at the bottom of a notice card (the templates' expendView): a hairline at its
// top, the link's title at the left ("立即查看" until configured) and an arrow at the right. It
// clips what does not fit, so at height 0 nothing of it shows. Main thread.
class KVNoticeCardFooter : public platform::View {
    Q_OBJECT
public:
    static constexpr double kLinkHeight = 48;

    // `unconfiguredHeight`: its height until the first configuration.
    explicit KVNoticeCardFooter(double unconfiguredHeight, QWidget *parent = nullptr);

    platform::Label *label() const { return m_label; }
    platform::View *line() const { return m_line; }
    platform::ImageView *arrow() const { return m_arrow; }
    // 48 for a notice with a link (its "link_title" in the label), else 0 with no text.
    void configWithItem(const KVNoticeMessageItemPtr &item);
    double footerHeight() const { return m_height; }
    // The height until the first configuration.
    void setUnconfiguredHeight(double height) { m_height = height; }

protected:
    void layoutSubviews() override;

private:
    platform::View *m_line;
    platform::Label *m_label;
    platform::ImageView *m_arrow;
    double m_height;
};
