#pragma once

#include "QNMoreMenuItem.h"

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>
#include <platform/ui/View.h>

#include <functional>
#include <memory>

// One function of the more panel: its icon button with the title under it. A cell without an
// item shows nothing and takes no touches. Main thread.
class QNMoreMenuCell : public platform::View {
    Q_OBJECT
public:
    explicit QNMoreMenuCell(QWidget *parent = nullptr);

    std::shared_ptr<QNMoreMenuItem> item() const { return m_item; }
    void setItem(const std::shared_ptr<QNMoreMenuItem> &item);
    // Called with the cell's item when its icon is tapped.
    void setClickBlock(std::function<void(const std::shared_ptr<QNMoreMenuItem> &)> block) { m_clickBlock = std::move(block); }

    platform::Button *iconButton() const { return m_iconButton; }
    platform::ImageView *redPointView() const { return m_redPointView; }
    platform::Label *titleLabel() const { return m_titleLabel; }

    void iconButtonDown();

protected:
    void layoutSubviews() override;

private:
    std::shared_ptr<QNMoreMenuItem> m_item;
    std::function<void(const std::shared_ptr<QNMoreMenuItem> &)> m_clickBlock;
    platform::Button *m_iconButton;
    platform::ImageView *m_redPointView;
    platform::Label *m_titleLabel;
};
