#pragma once

#include <platform/ui/View.h>

namespace platform {
class ImageView;
class Label;
} // namespace platform

// The pale red rounded strip with a warning icon and "当前网络不可用，请检查你的网络设置" that the
// conversation list lays over its top while the phone has no network. No behaviour of its own.
// Main thread.
class KVNoNetworkTipView : public platform::View {
    Q_OBJECT
public:
    explicit KVNoNetworkTipView(const QRectF &frame, QWidget *parent = nullptr);

    platform::Label *tipLabel() const { return m_tipLabel; }
    platform::ImageView *iconView() const { return m_iconView; }

protected:
    void layoutSubviews() override;

private:
    void setupViews();

    platform::ImageView *m_iconView = nullptr;
    platform::Label *m_tipLabel = nullptr;
};
