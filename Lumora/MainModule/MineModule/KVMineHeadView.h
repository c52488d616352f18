#pragma once

#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

#include <platform/ui/View.h>

#include <QPointer>

#include <functional>

// The mine screen's table header: the round avatar with its edit badge and the nickname; a tap
// on them runs editUserInfoBlock. 188 high. Main thread.
class KVMineHeadView : public platform::View {
    Q_OBJECT
public:
    static constexpr double kHeight = 188;

    explicit KVMineHeadView(QWidget *parent = nullptr);

    platform::ImageView *logoView() const { return m_logoView; }
    platform::Label *nameLabel() const { return m_nameLabel; }
    platform::View *tapView() const { return m_tapView; }
    std::function<void()> editUserInfoBlock;

    // The current account's avatar and nickname again.
    void reloadHeaderView();
    void clickUserInfoView();

    QSizeF sizeThatFits(const QSizeF &size) const override;

protected:
    void layoutSubviews() override;

private:
    QPointer<platform::ImageView> m_logoView;
    QPointer<platform::ImageView> m_editBadge;
    QPointer<platform::Label> m_nameLabel;
    QPointer<platform::View> m_tapView;
};
