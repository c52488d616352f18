#pragma once

#include <platform/ui/Button.h>

// A button with its picture at the top, centred, and its title across the full width at the
// bottom edge, centred. Main thread.
class QNCenterMixButton : public platform::Button {
    Q_OBJECT
public:
    explicit QNCenterMixButton(QWidget *parent = nullptr);

    // Lays out any button's picture over its title, the title's bottom `titleBottomGap` above
    // the button's bottom edge.
    static void layoutImageOverTitle(platform::Button *button, double titleBottomGap);

protected:
    void layoutSubviews() override;
};
