#pragma once

#include <platform/ui/ViewController.h>

// The "mine" tab. Until the mine screen is built it is a titled, empty screen.
class KVMineController : public platform::ViewController {
    Q_OBJECT
public:
    using platform::ViewController::ViewController;

protected:
    void viewDidLoad() override;
};
