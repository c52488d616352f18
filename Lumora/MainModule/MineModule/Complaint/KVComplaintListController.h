#pragma once

#include <platform/ui/ViewController.h>

// The list of the user's complaints; needs nothing from its opener. Until that list is built it is
// an empty screen titled "投诉明细". Main thread.
class KVComplaintListController : public platform::ViewController {
    Q_OBJECT
public:
    explicit KVComplaintListController(QObject *parent = nullptr);

protected:
    void viewDidLoad() override;
};
