#pragma once

#include <platform/ui/ViewController.h>

// The balance recharge screen; needs nothing from its opener. Until the screen itself is built
// it is an empty screen titled "充值". Main thread.
class KVChargeAmountController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVChargeAmountController(QObject *parent = nullptr);

protected:
    void viewDidLoad() override;
};
