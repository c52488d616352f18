#pragma once

#include <platform/ui/ViewController.h>

// The home tab. Until the home page is built it is a titled, empty screen; its title follows the interface language.
class KVHomePageController : public platform::ViewController {
    Q_OBJECT
public:
    using platform::ViewController::ViewController;

protected:
    void viewDidLoad() override;

private:
    // The title in the current interface language (again after every switch).
    void retitle();
};
