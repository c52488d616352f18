#pragma once

#include <platform/ui/Button.h>
#include <platform/ui/ImageView.h>
#include <platform/ui/Label.h>

// One icon-and-title button of the long-press menu. Its icon and title take no touches: a
// touch on them is the button's. Main thread.
class KVMenuCtlItemBtn : public platform::Button {
    Q_OBJECT
public:
    explicit KVMenuCtlItemBtn(QWidget *parent = nullptr);

    static KVMenuCtlItemBtn *factoryBtnWithIcon(const QString &icon, const QString &title, QWidget *parent = nullptr);

    platform::ImageView *iconView() const { return m_iconView; }
    platform::Label *nameLabel() const { return m_nameLabel; }

protected:
    void layoutSubviews() override;

private:
    platform::ImageView *m_iconView;
    platform::Label *m_nameLabel;
};
