#pragma once

#include <platform/ui/ViewController.h>

// The list of the user's payment records; needs nothing from its opener. Until that list is built it is
// an empty screen titled "充值明细". Main thread.
class KVChargeRecordController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVChargeRecordController(QObject *parent = nullptr);

protected:
    void viewDidLoad() override;
};
