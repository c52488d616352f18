#pragma once

#include <platform/ui/ViewController.h>

// The home tab. Until the home page is built it is a titled, empty screen.
class KVHomePageController : public platform::ViewController {
    Q_OBJECT
public:
    using platform::ViewController::ViewController;

protected:
    void viewDidLoad() override;
};
