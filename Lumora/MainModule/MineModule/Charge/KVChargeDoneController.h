#pragma once

#include "KVScreenLinks.h"

#include "KVGradientButton.h"

#include <platform/ui/ViewController.h>

#include <QPointer>

// "充值成功" after a confirmed payment; "完成" closes the presentation it belongs to (which
// closes the recharge screen too) or returns to the root of its navigation stack. Main thread.
class KVChargeDoneController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVChargeDoneController(KVScreenLinks links, QObject *parent = nullptr);

    KVGradientButton *doneButton() const { return m_doneBtn; }
    void clickDoneBtn();

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    const KVScreenLinks m_links;
    void createUI();

    QPointer<platform::View> m_image;
    QPointer<platform::View> m_label;
    QPointer<KVGradientButton> m_doneBtn;
};
