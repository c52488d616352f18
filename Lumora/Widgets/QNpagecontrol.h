#pragma once

#include <platform/ui/PageControl.h>

// A page control with small round dots: after every change of the page count or the current
// page each dot is 5 x 5 with a corner radius of 2.5, at the place it had. Main thread.
class QNpagecontrol : public platform::PageControl {
    Q_OBJECT
public:
    static constexpr double kDotSide = 5;

    explicit QNpagecontrol(QWidget *parent = nullptr);

    void setNumberOfPages(qint64 pages) override;
    void setCurrentPage(qint64 page) override;

private:
    void shapeDots();
};
